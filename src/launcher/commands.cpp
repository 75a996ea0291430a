/*
 * Builds the launcher's command table. Each entry gives a command name, the arguments it requires
 * with their types, whether it runs synchronously or asynchronously, and a handler. The handler
 * calls one module function and turns its typed result into the JSON the page gets. Errors go back
 * unchanged on the error side of Result<Json>. Successes become to_json output, a JSON string,
 * null or a small object. Handlers that need the Context capture the shared pointer, so the
 * Context stays alive as long as any copy of those handlers does.
 */
#include "launcher/commands.hpp"

#include <string>
#include <utility>

#include "launcher/canvas.hpp"
#include "launcher/engine.hpp"
#include "launcher/installer.hpp"
#include "launcher/settings.hpp"
#include "launcher/updates.hpp"
#include "launcher/vaults.hpp"

namespace tessarine {

namespace {

// Turns a module's typed result into the JSON the page receives.
template <class T, class Convert>
Result<Json> answer(Result<T> result, Convert convert) {
  // The error is moved on as it is; convert runs only on success.
  if (!result) return std::unexpected(std::move(result.error()));
  return convert(*result);
}

Result<Json> answer_null(Result<void> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return Json(nullptr);
}

Result<Json> answer_text(Result<std::string> result) {
  return answer(std::move(result), [](const std::string& text) { return Json(text); });
}

// Returns a reference into args without copying; the table's argument specs name each key a
// handler reads this way.
const std::string& text_arg(const Json& args, const char* key) {
  return args.at(key).get_ref<const std::string&>();
}

Result<Json> vault_list_json() {
  Json list = Json::array();
  // Each VaultInfo becomes one array element, in the order list_vaults gives; no vaults give an
  // empty array.
  for (const VaultInfo& info : list_vaults()) list.push_back(to_json(info));
  return list;
}

Json registered_json(bool registered) {
  Json object = Json::object();
  object["registered"] = registered;
  return object;
}

}  // namespace

std::vector<CommandSpec> launcher_commands(std::shared_ptr<const Context> context) {
  using enum ArgType;
  const auto vault_json = [](const VaultInfo& info) { return to_json(info); };
  std::vector<CommandSpec> table;

  // get_state already yields Result<Json>, so its result goes back untouched, as does
  // canvas_status's.
  table.push_back(
      {"get_state", {}, Mode::sync, [context](const Json&) { return get_state(*context); }});
  table.push_back({"list_vaults", {}, Mode::sync, [](const Json&) { return vault_list_json(); }});
  table.push_back(
      {"inspect_folder", {{"path", string}}, Mode::sync, [vault_json](const Json& args) {
         return answer(inspect_folder(text_arg(args, "path")), vault_json);
       }});
  table.push_back({"create_sample_vault", {}, Mode::sync, [vault_json](const Json&) {
                     return answer(create_sample_vault(), vault_json);
                   }});
  table.push_back({"launch_obsidian", {}, Mode::sync, [](const Json&) {
                     // The bool from launch_obsidian is wrapped as {"registered": true} or
                     // {"registered": false}.
                     return answer(launch_obsidian(), registered_json);
                   }});
  // install_plugin reports its steps through context.emit while it runs, which is why it is
  // asynchronous.
  table.push_back(
      {"install_plugin", {{"vaultPath", string}}, Mode::async, [context](const Json& args) {
         return answer(install_plugin(*context, text_arg(args, "vaultPath")),
                       [](const InstallResult& result) { return to_json(result); });
       }});
  table.push_back({"check_updates", {}, Mode::async, [context](const Json&) {
                     return answer(check_updates(*context),
                                   [](const UpdateOutcome& outcome) { return to_json(outcome); });
                   }});
  table.push_back({"open_brain", {}, Mode::async, [context](const Json&) {
                     return answer_null(open_brain(*context));
                   }});
  table.push_back({"canvas_status", {}, Mode::sync, [context](const Json&) {
                     return canvas_status(*context);
                   }});
  // "classes", the page's switches, is optional: a save without it keeps
  // the stored choice, so the three required arguments stay as they were.
  table.push_back({"save_canvas",
                   {{"canvasUrl", string}, {"token", string}, {"termFolder", string}},
                   Mode::sync,
                   [context](const Json& args) {
                     // find rather than at, since classes may be absent; its absence is passed on
                     // as JSON null.
                     const auto classes = args.find("classes");
                     return answer_null(
                         save_canvas(*context, text_arg(args, "canvasUrl"), text_arg(args, "token"),
                                     text_arg(args, "termFolder"),
                                     classes == args.end() ? Json(nullptr) : *classes));
                   }});
  table.push_back({"sync_canvas", {}, Mode::async, [context](const Json&) {
                     return answer_text(sync_canvas(*context));
                   }});
  table.push_back({"schedule_canvas", {{"on", boolean}}, Mode::async, [context](const Json& args) {
                     return answer_text(schedule_canvas(*context, args.at("on").get<bool>()));
                   }});
  return table;
}

}  // namespace tessarine
