// Writes the bash completion of orvpains to standard output, from the host's own verb
// table (orvhost::Verbs(), GlobalOptions()): every verb, its options and the words its first
// argument takes, and what each option's value is. The build runs it, so the completion
// cannot fall behind the table.
//
// An option's value completes by what the table says it is: the values of a choice
// ("table|csv|json"), file or folder names (FILE, DIR; also an option whose value the table
// does not describe), a scheme name (SCHEME: asked of `orvpains schemes list` on the
// database of the words typed so far), nothing for a number, a text or a URL.
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "host/session.h"

namespace {

using orvhost::OptionSpec;

// `text` quoted for a bash single-quoted word.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// The option words of `specs`, blank-separated ("--dsn -V --version ...").
std::string Words(const std::vector<OptionSpec>& specs) {
  std::string out;
  for (const auto& s : specs) {
    out += (out.empty() ? "" : " ") + std::string("--") + s.name;
    if (s.short_name) out += std::string(" -") + s.short_name;
  }
  return out;
}

std::string Join(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// The kind of an option's value as the completion reads it: "" for a flag, else the table's
// word, with an undescribed value taken as a file name.
std::string Kind(const OptionSpec& s) {
  if (!s.takes_value) return "";
  return s.value.empty() ? "FILE" : s.value;
}

// Lines of a bash "case" that set `kind` for each option of `specs` taking a value.
void KindCases(std::ostream& out, const std::vector<OptionSpec>& specs, const char* indent) {
  for (const auto& s : specs) {
    if (!s.takes_value) continue;
    out << indent << "--" << s.name;
    if (s.short_name) out << "|-" << s.short_name;
    out << ") kind=" << Quoted(Kind(s)) << " ;;\n";
  }
}

}  // namespace

int main() {
  const auto& verbs = orvhost::Verbs();
  const auto& globals = orvhost::GlobalOptions();
  std::vector<std::string> names;
  for (const auto& v : verbs) names.push_back(v.name);
  std::ostream& out = std::cout;

  out << R"BASH(# bash completion for orvpains. Generated from the host's verb table when the host is
# built (packaging/completion.cpp): do not edit.

# The kind of value the option $2 of verb $1 takes ("" for a flag or an unknown option).
_orvpains_kind() {
  local kind=""
  case $2 in
)BASH";
  KindCases(out, globals, "    ");
  out << "  esac\n  case $1 in\n";
  for (const auto& v : verbs) {
    bool any = false;
    for (const auto& s : v.options) any = any || s.takes_value;
    if (!any) continue;
    out << "    " << v.name << ")\n      case $2 in\n";
    KindCases(out, v.options, "        ");
    out << "      esac ;;\n";
  }
  out << R"BASH(  esac
  printf '%s' "$kind"
}

# The words the first argument of verb $1 takes.
_orvpains_actions() {
  case $1 in
)BASH";
  for (const auto& v : verbs) {
    std::vector<std::string> actions = v.actions;
    if (std::string(v.name) == "help" && actions.empty()) actions = names;
    if (actions.empty()) continue;
    out << "    " << v.name << ") printf '%s' " << Quoted(Join(actions)) << " ;;\n";
  }
  out << R"BASH(  esac
}

# The options of verb $1 (its own, then those of every verb).
_orvpains_options() {
  case $1 in
)BASH";
  for (const auto& v : verbs) {
    if (v.options.empty()) continue;
    out << "    " << v.name << ") printf '%s ' " << Quoted(Words(v.options)) << " ;;\n";
  }
  out << "  esac\n  printf '%s' " << Quoted(Words(globals)) << "\n}\n";
  out << "\n_orvpains_verbs=" << Quoted(Join(names)) << "\n";
  out << R"BASH(
# Completes $cur from the lines of standard input (values that may hold blanks).
_orvpains_from_lines() {
  local line
  while IFS= read -r line; do
    line=${line%$'\r'}
    [[ -n $line && $line == "$cur"* ]] && COMPREPLY+=("$line")
  done
}

# The scheme names of the database the words typed so far name (--dsn, --lang, or
# ORVPAINS_DSN; the demo database only when it exists, so that a completion never builds it).
_orvpains_schemes() {
  local -a args=()
  local i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --dsn|--lang|--password-file) args+=("${COMP_WORDS[i]}" "${COMP_WORDS[i+1]}"); ((i++)) ;;
    esac
  done
  if [[ ${#args[@]} -eq 0 && -z ${ORVPAINS_DSN:-} &&
        ! -e ${XDG_DATA_HOME:-$HOME/.local/share}/orvpains/demo.db ]]; then
    return
  fi
  local command=${COMP_WORDS[0]}
  [[ $command == */* ]] || command=orvpains
  # (Not a pipe into the reader: that would fill COMPREPLY in a subshell.)
  _orvpains_from_lines < <(timeout 5 "$command" -q "${args[@]}" schemes list --format csv \
    2>/dev/null | tail -n +2 | sed -e 's/^"\(.*\)"$/\1/' -e 's/""/"/g')
}

_orvpains() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local verb="" first="" positionals=0 i word kind
  COMPREPLY=()
  # "--option=value": the value is completed as the option's.
  if [[ $cur == "=" ]]; then
    prev=${COMP_WORDS[COMP_CWORD-1]}
    cur=""
  elif [[ $prev == "=" && $COMP_CWORD -ge 2 ]]; then
    prev=${COMP_WORDS[COMP_CWORD-2]}
  fi
  # The verb, and the arguments given after it (options and their values skipped).
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    [[ $word == "=" ]] && continue
    if [[ $word == "--" ]]; then
      [[ -n $verb ]] && ((positionals += COMP_CWORD - i - 1))
      break
    fi
    if [[ $word == -* ]]; then
      [[ $word == *=* ]] && continue
      if [[ -n $(_orvpains_kind "$verb" "$word") ]]; then
        ((i++))
        [[ ${COMP_WORDS[i]} == "=" ]] && ((i++))
      fi
      continue
    fi
    if [[ -z $verb ]]; then
      verb=$word
    else
      [[ $positionals -eq 0 ]] && first=$word
      ((positionals++))
    fi
  done
  if [[ $prev == -* ]]; then
    kind=$(_orvpains_kind "$verb" "$prev")
    case $kind in
      "") ;;
      FILE) compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -f -- "$cur"); return ;;
      DIR) compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -d -- "$cur"); return ;;
      SCHEME) _orvpains_schemes; return ;;
      *"|"*) COMPREPLY=($(compgen -W "${kind//|/ }" -- "$cur")); return ;;
      *) return ;;
    esac
  fi
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(_orvpains_options "$verb")" -- "$cur"))
    return
  fi
  if [[ -z $verb ]]; then
    COMPREPLY=($(compgen -W "$_orvpains_verbs" -- "$cur"))
    return
  fi
  if [[ $positionals -eq 0 ]]; then
    COMPREPLY=($(compgen -W "$(_orvpains_actions "$verb")" -- "$cur"))
    return
  fi
  # A scheme's name after "schemes show", "save" or "delete".
  if [[ $verb == schemes && $positionals -eq 1 && $first =~ ^(show|save|delete)$ ]]; then
    _orvpains_schemes
  fi
}
complete -F _orvpains orvpains
)BASH";
  return out ? 0 : 1;
}
