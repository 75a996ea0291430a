// Fuzz entry for the HTML-to-Markdown converter: any bytes must convert
// without a crash, to the same Markdown every time, ending in one newline.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "sync/convert/html_markdown.hpp"

namespace {

const tessarine::LinkTargets& targets() {
  static const tessarine::LinkTargets kTargets{
      "https://school.example",
      7,
      // Some paths a wikilink can hold, some it cannot.
      [](long long id) -> std::optional<std::string> {
        if (id % 3 == 0) return std::nullopt;
        return id % 3 == 1 ? "School/Course/Files/f" + std::to_string(id) + ".pdf"
                           : "School/Course/Files/odd|#[" + std::to_string(id) + "].png";
      },
      [](std::string_view url) -> std::optional<std::string> {
        if (url.empty() || url.size() > 64) return std::nullopt;
        return "School/Course/Pages/" + std::string(url);
      },
  };
  return kTargets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view html(reinterpret_cast<const char*>(data), size);
  const tessarine::Converted first = tessarine::html_to_markdown(html, targets());
  const std::string& md = first.markdown;
  if (!md.empty() && (md.back() != '\n' || md.ends_with("\n\n") || md.front() == '\n'))
    std::abort();
  if (!tessarine::is_valid_utf8(md)) std::abort();
  if (tessarine::html_to_markdown(html, targets()).markdown != md) std::abort();
  return 0;
}
