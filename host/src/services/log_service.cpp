// The log service: the page's lines in the host log, under the target "webview" and the caller's location.
#include "log.h"
#include "services/services.h"

namespace lumatrope {

namespace {

// A caller's location is a frame of a stack: a function's name, a file's address, a line and a column.
constexpr std::size_t kPageLocationBytes = 256;

// The page's numeric levels: 1 trace, 2 debug, 3 info, 4 warn, 5 error. Read at full width, so a number
// past the range of int can't wrap onto one of them.
std::optional<Level> pageLevel(const nlohmann::json& value) {
  if (!value.is_number_integer()) return std::nullopt;
  if (value.is_number_unsigned() && value.get<std::uint64_t>() > 5) return std::nullopt;
  switch (value.get<std::int64_t>()) {
    case 1:
      return Level::Trace;
    case 2:
      return Level::Debug;
    case 3:
      return Level::Info;
    case 4:
      return Level::Warn;
    case 5:
      return Level::Error;
    default:
      return std::nullopt;
  }
}

Result logLine(const Args& args, CallContext&) {
  const auto* value = args.member("level");
  const auto level = value ? pageLevel(*value) : std::nullopt;
  if (!level) args.fail("level", "expected 1 to 5");
  const std::string message = args.string("message");
  const auto location = args.optionalString("location");
  if (!Logger::enabled(*level)) return Result::success(nullptr);
  // A page can send a message and a location of any size; both are cut before they are escaped, so one record
  // can't hold the logger or rotate the earlier ones out of the folder. Handed to the logger here, on the main
  // thread, records keep the page's order.
  const std::string_view where = location ? leadingBytes(*location, kPageLocationBytes) : std::string_view();
  log(*level, where.empty() ? std::string("webview") : "webview::" + std::string(where), message, kPageMessageBytes);
  return Result::success(nullptr);
}

}  // namespace

void addLogService(ServiceTable& table) { table["plugin:log|log"] = onMain(logLine); }

}  // namespace lumatrope
