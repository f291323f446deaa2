// Checks the command tail built for arbitrary arguments.
//
// The input is the argument list with a 0 byte after each argument, so two
// 0 bytes in a row make an empty argument. The tail must be a count byte,
// the arguments up to the first empty one each after one blank, and a CR,
// the count giving the length between the count byte and the CR; when that
// length would pass 126 there is no tail.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fault.h"
#include "platform/process.h"

namespace {

[[noreturn]] void fault(const char* what) { fuzz::fault("command_tail_fuzz", what); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> args;
  while (!input.empty()) {
    std::size_t end = input.find('\0');
    args.push_back(input.substr(0, end));
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  }

  // The arguments that count, and how long they make the tail.
  std::size_t used = 0;
  std::size_t length = 0;
  while (used < args.size() && !args[used].empty()) length += 1 + args[used++].size();

  std::optional<std::string> tail = platform::command_tail(args);
  if (length > platform::max_tail) {
    if (tail) fault("a tail longer than 126 characters was built");
    return 0;
  }
  if (!tail) fault("no tail for arguments that fit");
  const std::string& t = *tail;
  if (t.size() < 2) fault("tail shorter than its count byte and CR");
  if (t.back() != '\r') fault("tail does not end in CR");
  if (static_cast<std::size_t>(static_cast<unsigned char>(t[0])) != t.size() - 2)
    fault("count byte differs from the length before the CR");

  // Take the tail apart again, argument by argument.
  std::string_view body = std::string_view(t).substr(1, t.size() - 2);
  for (std::size_t i = 0; i < used; ++i) {
    if (body.empty() || body.front() != ' ') fault("an argument is not preceded by one blank");
    body.remove_prefix(1);
    if (body.substr(0, args[i].size()) != args[i]) fault("an argument is not carried unchanged");
    body.remove_prefix(args[i].size());
  }
  if (!body.empty()) fault("the tail holds more than the arguments before the first empty one");
  return 0;
}
