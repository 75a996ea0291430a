// Stand-ins for the converter and the hourly task until their own files are
// in this tree; CMake builds this file only while those are missing. The
// converter here keeps text and the course file ids it sees, nothing more.
#include <regex>

#include "sync/hourly_task.hpp"
#include "sync/html_markdown.hpp"

namespace tessarine {

Converted html_to_markdown(std::string_view html, const LinkTargets& targets) {
  Converted converted;
  const std::string text(html);
  static const std::regex file_link(R"(/courses/(\d+)/files/(\d+))");
  for (std::sregex_iterator at(text.begin(), text.end(), file_link), end; at != end; ++at) {
    if (std::stoll((*at)[1].str()) != targets.course_id) continue;
    const long long id = std::stoll((*at)[2].str());
    bool seen = false;
    for (long long known : converted.linked_file_ids) seen = seen || known == id;
    if (!seen) converted.linked_file_ids.push_back(id);
  }
  std::string plain;
  bool in_tag = false;
  for (const char ch : text) {
    if (ch == '<') in_tag = true;
    if (!in_tag) plain += ch;
    if (ch == '>') in_tag = false;
  }
  for (long long id : converted.linked_file_ids) {
    if (targets.file_path) {
      if (auto path = targets.file_path(id)) plain += "\n[[" + *path + "]]";
    }
  }
  while (!plain.empty() && (plain.back() == '\n' || plain.back() == ' ')) plain.pop_back();
  if (!plain.empty()) converted.markdown = plain + "\n";
  return converted;
}

Result<HourlyTaskPlace> hourly_task_place_of_this_process() {
  return fail("This build can't arrange the hourly sync yet.");
}
Result<std::string> install_hourly_task(const HourlyTaskPlace&) {
  return fail("This build can't arrange the hourly sync yet.");
}
Result<std::string> uninstall_hourly_task(const HourlyTaskPlace&) {
  return fail("This build can't arrange the hourly sync yet.");
}

}  // namespace tessarine
