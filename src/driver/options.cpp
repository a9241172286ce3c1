/*
 * Turns the words of the command line into one CommandLine in a single pass from left to right.
 * Each option is looked up in a table whose row holds the function that checks its argument and
 * stores it in the options. The loop then compares the option with what was given before it. What
 * depends on several options together, such as the default lock wait, is settled after the loop,
 * so their order does not matter there. The first error found ends the parse.
 */
#include "driver/options.h"

#include <charconv>
#include <map>
#include <string_view>

#include "platform/system/failure.h"

namespace setupkit {

namespace {

// Applies an option's argument (empty for a flag) to the options. Returns
// false, with the reason for the user in *error, when the argument is not
// one the option takes; otherwise *value is the argument in a form in
// which two that mean the same compare equal.
using Apply = bool (*)(std::string_view argument, Options* options,
                       std::string* value, std::string* error);

// One row for each option: the parse loop reads takes_argument to decide whether to consume a
// word, then calls apply.
struct OptionSpec {
  std::string_view name;  // with its leading "--"
  bool takes_argument;
  Apply apply;
};

// Takes the text as it stands, even an empty one; nothing is checked here.
bool apply_host(std::string_view argument, Options* options, std::string* value,
                std::string*) {
  options->host = std::string(argument);
  *value = argument;
  return true;
}

// A flag leaves *value empty, so a repeated flag compares equal to its first use and is accepted.
bool apply_accept_terms(std::string_view, Options* options, std::string*, std::string*) {
  options->accept_terms = true;
  return true;
}

bool apply_report(std::string_view argument, Options* options, std::string* value,
                  std::string* error) {
  // The match is exact: "JSON" is refused.
  if (argument == "text") {
    options->report = ReportFormat::kText;
  } else if (argument == "json") {
    options->report = ReportFormat::kJson;
  } else {
    *error = "text or json";
    return false;
  }
  *value = argument;
  return true;
}

bool apply_verify(std::string_view, Options* options, std::string*, std::string*) {
  options->action = Action::kVerify;
  return true;
}

bool apply_dry_run(std::string_view, Options* options, std::string*, std::string*) {
  options->dry_run = true;
  return true;
}

bool apply_plain(std::string_view, Options* options, std::string*, std::string*) {
  options->plain = true;
  return true;
}

bool apply_dosbox_conf(std::string_view argument, Options* options, std::string* value,
                       std::string*) {
  options->dosbox_conf = std::string(argument);
  *value = argument;
  return true;
}

bool apply_lock_wait(std::string_view argument, Options* options, std::string* value,
                     std::string* error) {
  unsigned seconds = 0;
  const char* end = argument.data() + argument.size();
  // The whole text must be the number: "1.5" stops at the dot, so stop differs from end, and a
  // number too large for unsigned gives an error in result.
  const auto [stop, result] = std::from_chars(argument.data(), end, seconds);
  // from_chars takes a leading "-"; a number of seconds has none.
  if (argument.empty() || argument[0] == '-' || result != std::errc() || stop != end) {
    *error = "a whole number of seconds";
    return false;
  }
  // The compared form is made from the number, not the text, so "060" and "60" both become "60"
  // and agree.
  options->lock_wait = seconds;
  *value = std::to_string(seconds);
  return true;
}

bool apply_uninstall(std::string_view, Options* options, std::string*, std::string*) {
  options->action = Action::kUninstall;
  return true;
}

constexpr OptionSpec kOptions[] = {
    {"--uninstall", false, apply_uninstall},
    {"--host", true, apply_host},
    {"--accept-terms", false, apply_accept_terms},
    {"--report", true, apply_report},
    {"--verify", false, apply_verify},
    {"--dry-run", false, apply_dry_run},
    {"--plain", false, apply_plain},
    {"--dosbox-conf", true, apply_dosbox_conf},
    {"--lock-wait", true, apply_lock_wait},
};

// Whole names only: a shortened one such as "--hos" finds nothing.
const OptionSpec* find_option(std::string_view name) {
  for (const OptionSpec& spec : kOptions) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

// A word of the command line as the error line shows it: quoted, with
// what could drive the terminal shown as "?".
std::string quoted(std::string_view word) { return "'" + dos::printable(word) + "'"; }

// Starts from a fresh CommandLine, so options already applied before the error are not handed on.
CommandLine usage_error(std::string error) {
  CommandLine refused;
  refused.request = CommandLine::Request::kUsageError;
  refused.error = std::move(error);
  return refused;
}

}  // namespace

CommandLine parse_command_line(std::span<const char* const> args,
                               bool input_is_terminal) {
  CommandLine line;
  bool lock_wait_given = false;
  // Each option met, with its argument in its compared form.
  std::map<std::string_view, std::string> given;
  bool options_ended = false;
  std::string_view action_option;  // the option that chose the action
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view word = args[i];
    // The size test comes first, so an empty word is never indexed; a lone "-" is refused here
    // too.
    if (options_ended || word.size() < 2 || word[0] != '-') {
      return usage_error("unexpected argument " + quoted(word));
    }
    if (word == "--") {
      options_ended = true;
      continue;
    }
    if (word == "--help" || word == "-h") {
      line.request = CommandLine::Request::kHelp;
      return line;
    }
    if (word == "--version") {
      line.request = CommandLine::Request::kVersion;
      return line;
    }
    // Without "=", equals is npos and substr yields the whole word as the name.
    const std::size_t equals = word.find('=');
    const std::string_view name = word.substr(0, equals);
    const OptionSpec* spec = word[1] == '-' ? find_option(name) : nullptr;
    if (spec == nullptr) return usage_error("unrecognized option " + quoted(name));

    std::string_view argument;
    if (equals != std::string_view::npos) {
      if (!spec->takes_argument) {
        return usage_error("option " + quoted(name) + " takes no argument");
      }
      argument = word.substr(equals + 1);
    } else if (spec->takes_argument) {
      if (i + 1 == args.size()) {
        return usage_error("option " + quoted(name) + " requires an argument");
      }
      // Takes the next word whatever it looks like and steps i past it, so it is not read as an
      // option.
      argument = args[++i];
    }

    std::string value, error;
    // Kept from before apply, to tell below whether this option changed the action.
    const Action asked = line.options.action;
    if (!spec->apply(argument, &line.options, &value, &error)) {
      return usage_error("invalid argument " + quoted(argument) + " for " +
                         quoted(name) + " (" + error + ")");
    }
    // emplace keeps the first value when the name is already there, so `earlier` shows what the
    // option said before.
    const auto [earlier, first] = given.emplace(spec->name, value);
    if (!first && earlier->second != value) {
      return usage_error("option " + quoted(name) + " given twice, as " +
                         quoted(earlier->second) + " and as " + quoted(value));
    }
    // With "--uninstall --verify" the first sets action_option, and the second changes the action
    // again under another name and is refused. A repeated "--uninstall" changes nothing and skips
    // this block.
    if (line.options.action != asked) {
      // One run does one thing.
      if (!action_option.empty() && action_option != spec->name) {
        return usage_error("options " + quoted(action_option) + " and " + quoted(name) +
                           " ask for different runs");
      }
      action_option = spec->name;
    }
    if (spec->apply == apply_lock_wait) lock_wait_given = true;
  }
  const Options& asked = line.options;
  if (asked.dry_run && asked.action == Action::kVerify) {
    return usage_error("option '--dry-run' goes with an installation, not with '--verify'");
  }
  const bool writes = asked.action != Action::kVerify && !asked.dry_run;
  // A wait given by the user is kept. A writing run at a terminal matches neither branch and keeps
  // nullopt, the wait without limit.
  if (!lock_wait_given) {
    if (!writes) {
      line.options.lock_wait = 0;
    } else if (!input_is_terminal) {
      line.options.lock_wait = kDefaultLockWait;
    }
  }
  return line;
}

}  // namespace setupkit
