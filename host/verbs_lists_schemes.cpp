// The verbs over the component's look-up lists (`lists`) and its import filter schemes
// (`schemes list|show|save|delete`).
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/session.h"
#include "host/text_width.h"
#include "platform/data/ado.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace orvhost {

namespace {

const char kListsHelp[] =
    "Usage: orvpains lists types|items NAME|years|periods|pay-items [options]\n"
    "\n"
    "  types       GetInsTypeList: every insurance type\n"
    "  items NAME  GetInsItemList: the items of the insurance type named NAME\n"
    "  years       GetYearList: the years of the insurance periods\n"
    "  periods     GetPeriodList: the period numbers\n"
    "  pay-items   GetPaDescDataList: the payroll items that can receive amounts\n"
    "\n"
    "--server URL --token-file F [--ca-cert FILE] sends the call to orvpains serve at URL\n"
    "instead of running it here (see orvpains call --help); the list is shown exactly as\n"
    "a local call's.\n";

// The default scheme type and the 1 MiB limit named here are also written in RunSchemes and
// kMaxSchemeBytes, and have to be changed together with them.
const char kSchemesHelp[] =
    "Usage: orvpains schemes list [--import-type N]\n"
    "       orvpains schemes show NAME [--raw | --out FILE]\n"
    "       orvpains schemes save NAME --file FILE\n"
    "       orvpains schemes delete NAME\n"
    "\n"
    "Import filter schemes, kept by the ledger-setup service.\n"
    "  list    GetInsImpFilterList: the scheme names, one per line; --import-type N keeps\n"
    "          those saved for import type N\n"
    "  show    GetInsImpFilterDetailSet: the scheme's entries as Key/Value rows; --raw\n"
    "          prints the stored text with its separators made visible, --out FILE\n"
    "          writes the stored text to FILE byte for byte\n"
    "  save    SaveInsImpFilterData: saves the bytes of FILE as the scheme's data\n"
    "          (records joined by the character 1, key and value by the character 0); a\n"
    "          FILE above 1 MiB is refused (no scheme holds that much)\n"
    "  delete  DelInsImpFilterData\n"
    "  --scheme-type T   the scheme family (default: the component's \"PaDataInsImportLdg\")\n"
    "Exit code 1 when the service answers False to save or delete, and when show names a\n"
    "scheme that does not exist. Listing and showing change nothing in the database.\n"
    "--server URL --token-file F [--ca-cert FILE] sends the calls to orvpains serve at URL\n"
    "(see orvpains call --help); the output is the same as a local call's.\n";

// Wraps rows made by the host in a recordset, so that they are shown by the same code as rows from
// the component. Each row must hold its values in the order of the columns. Both vectors are taken
// over by move.
std::shared_ptr<orv::ado::Recordset> MakeRecordset(std::vector<orv::ado::ColumnInfo> columns,
                                                   std::vector<std::vector<orv::Variant>> rows) {
  auto rs = std::make_shared<orv::ado::Recordset>();
  rs->Load(std::move(columns), std::move(rows));
  return rs;
}

// A scheme's data is a few dozen short records; a file past this is no scheme (and an
// endless one, such as a device, is never read to its end).
constexpr size_t kMaxSchemeBytes = 1 << 20;

// The bytes of a scheme file; UsageError saying why when it cannot be read or is too big.
std::string ReadSchemeFile(const std::string& file) {
  std::error_code ec;
  // Opening a directory for reading can succeed and fail only at the first read, so it is ruled
  // out first with a clear message. An error in the check itself counts as "not a directory" and
  // is left to the open below.
  if (std::filesystem::is_directory(file, ec)) {
    throw UsageError("cannot read " + file + ": it is a directory");
  }
  // Cleared so that a value left by an earlier call is not reported as the reason; when the stream
  // sets none, ENOENT stands in.
  errno = 0;
  std::ifstream f(file, std::ios::binary);
  if (!f) {
    throw UsageError("cannot read " + file + ": " + std::strerror(errno ? errno : ENOENT));
  }
  // One byte more than the limit is asked for, which tells a full file from one too big: 1,048,576
  // bytes pass, while reading 1,048,577 means refusal.
  std::string data(kMaxSchemeBytes + 1, '\0');
  f.read(data.data(), static_cast<std::streamsize>(data.size()));
  // Reaching the end early sets the fail and end bits but not the bad bit, so a short file is not
  // taken for an error here.
  if (f.bad()) throw UsageError("cannot read " + file + ": " + std::strerror(errno ? errno : EIO));
  // Cuts the buffer to the bytes really read; an empty file gives an empty string and is not
  // refused.
  data.resize(static_cast<size_t>(f.gcount()));
  if (data.size() > kMaxSchemeBytes) {
    throw UsageError(file + " holds more than 1 MiB, more than any scheme; nothing was saved");
  }
  return data;
}

int RunLists(Session& s) {
  const ParsedWords& words = s.words();
  if (words.positionals.empty()) throw UsageError("lists needs a list name");
  const std::string& which = words.positionals[0];
  // The first slot is held free for the property string, which is filled in only after the words
  // are checked, so that a mistyped list name is reported before the string is worked out.
  orv::CallArgs args{orv::Variant(std::string())};
  std::string method;
  if (which == "items") {
    // The count includes the list name itself, so "items" takes two words and the other lists one.
    s.ExpectPositionals(2, "the insurance type name");
    method = "GetInsItemList";
    args.values.emplace_back(words.positionals[1]);
  } else {
    s.ExpectPositionals(1, "");
    if (which == "types")
      method = "GetInsTypeList";
    else if (which == "years")
      method = "GetYearList";
    else if (which == "periods")
      method = "GetPeriodList";
    else if (which == "pay-items")
      method = "GetPaDescDataList";
    else
      throw UsageError("unknown list \"" + which + "\" (types, items, years, periods, pay-items)");
  }
  args.values[0] = orv::Variant(s.Dsn());
  orv::Variant result = s.Invoke(kInfoProgId, method, args);
  s.Show(result);
  return kExitOk;
}

int RunSchemes(Session& s) {
  const ParsedWords& words = s.words();
  const OutputFormat format = s.format();
  if (words.positionals.empty()) throw UsageError("schemes needs list, show, save or delete");
  const std::string& action = words.positionals[0];
  auto scheme_type = words.get("scheme-type");
  // Refuses the options of the other actions.
  auto only = [&](const std::vector<std::string>& allowed) {
    // These options belong to single actions. --scheme-type is left out because all four actions
    // take it. A new option for one action has to be added here, or the others would silently
    // ignore it.
    for (const char* o : {"import-type", "file", "out", "raw"}) {
      bool ok = std::find(allowed.begin(), allowed.end(), o) != allowed.end();
      if (!ok && words.has(o)) {
        throw UsageError("--" + std::string(o) + " does not apply to schemes " + action);
      }
    }
  };
  if (action == "list") {
    s.ExpectPositionals(1, "");
    only({"import-type"});
    orv::CallArgs args{orv::Variant(s.Dsn())};
    // Passed by name, and only when given, so that the component otherwise applies its own
    // default.
    if (scheme_type) args.named("strFliterType", orv::Variant(*scheme_type));
    if (auto n = words.get("import-type")) {
      args.named("lngImpDataType", orv::Variant(ParseInt32(*n, "--import-type")));
    }
    std::string names = s.Invoke(kInfoProgId, "GetInsImpFilterList", args).to_string();
    // The names come back as one text: "A||B" gives two rows, or the JSON array ["A", "B"].
    std::vector<std::string> pieces = orv::Split(names, "||", -1, orv::CompareMode::Text);
    if (format == OutputFormat::Json) {
      std::string json = "[";
      // Adds up over all names, so that one warning after the output covers the whole list.
      size_t not_utf8 = 0;
      for (size_t i = 0; i < pieces.size(); ++i) {
        if (i) json += ", ";
        AppendJson(json, orv::Variant(pieces[i]), &not_utf8);
      }
      s.out() << json << "]\n";
      s.WarnNotUtf8(not_utf8);
      return kExitOk;
    }
    std::vector<std::vector<orv::Variant>> rows;
    for (auto& p : pieces) rows.push_back({orv::Variant(p)});
    s.ShowRecordset(*MakeRecordset({{"Name", orv::ado::adVarWChar}}, std::move(rows)));
    return kExitOk;
  }
  if (action == "show") {
    s.ExpectPositionals(2, "the scheme name");
    only({"out", "raw"});
    // Each asks for the stored text in a different place, and --out returns before --raw would be
    // looked at.
    if (words.has("out") && words.has("raw")) throw UsageError("give --raw or --out, not both");
    orv::CallArgs args{orv::Variant(s.Dsn()), orv::Variant(words.positionals[1])};
    if (scheme_type) args.named("strFliterType", orv::Variant(*scheme_type));
    std::string blob;
    try {
      blob = s.Invoke(kInfoProgId, "GetInsImpFilterDetailSet", args).to_string();
    } catch (const orv::ComError& e) {
      // The service finds no scheme of that name: the component then reads the scheme's
      // entries from nothing (error 91).
      if (e.info().number != orv::err::kObjectNotSet) throw;
      // The type shown when none was given repeats the component's default. Both words pass
      // through VisibleText, so control characters in them are printed as escapes and do not act
      // on the terminal.
      s.err() << "orvpains: there is no scheme " << VisibleText(words.positionals[1]) << " of type "
              << VisibleText(scheme_type.value_or("PaDataInsImportLdg"))
              << " (orvpains schemes list shows the names)\n";
      return kExitCallFailed;
    }
    if (auto file = words.get("out")) {
      // An existing file is emptied and replaced.
      std::ofstream f(*file, std::ios::binary | std::ios::trunc);
      // Written by length, since the text holds characters 0 that would end a C string.
      f.write(blob.data(), static_cast<std::streamsize>(blob.size()));
      // Closed before the test, because buffered bytes may fail to reach the disk only now; the
      // stream state then covers open, write and close together.
      f.close();
      if (!f) {
        orv::Raise(orv::err::kDataAccess, "orvpains", "cannot write " + *file);
      }
      s.note() << "orvpains: wrote " << blob.size() << " bytes to " << *file << '\n';
      return kExitOk;
    }
    // Shows the stored text as one value, without splitting it into entries.
    if (words.has("raw") || format == OutputFormat::Json) {
      s.Show(orv::Variant(blob));
      return kExitOk;
    }
    std::vector<std::vector<orv::Variant>> rows;
    // Character 1 parts the records, character 0 the key from the value: importType, 0, 2, 1,
    // year, 0, 2026 gives the rows importType = 2 and year = 2026.
    for (const auto& record : orv::Split(blob, std::string(1, '\x01'))) {
      // Built with a length because the literal "\0" would convert to an empty string and not to
      // the character 0.
      std::vector<std::string> parts = orv::Split(record, std::string(1, '\0'));
      if (parts.size() < 2) {
        // A record without a separator is kept whole as the key, with Null to set it apart from an
        // empty value.
        rows.push_back({orv::Variant(record), orv::Variant::Null()});
      } else {
        // Only the key is trimmed; spaces in the value are part of the stored data.
        rows.push_back({orv::Variant(orv::TrimSpaces(parts[0])), orv::Variant(parts[1])});
      }
    }
    s.ShowRecordset(*MakeRecordset({{"Key", orv::ado::adVarWChar}, {"Value", orv::ado::adVarWChar}},
                                   std::move(rows)));
    return kExitOk;
  }
  if (action == "save" || action == "delete") {
    s.ExpectPositionals(2, "the scheme name");
    bool save = action == "save";
    // Save takes --file alone; delete takes none of the four.
    only(save ? std::vector<std::string>{"file"} : std::vector<std::string>{});
    // Passed as the third argument in both cases; for delete it stays as default-constructed.
    orv::Variant data;
    if (save) {
      auto file = words.get("file");
      if (!file) throw UsageError("schemes save needs --file FILE");
      // Read before the service is called, so a file that cannot be read or is too big leaves the
      // stored scheme untouched.
      data = orv::Variant(ReadSchemeFile(*file));
    }
    const std::string& name = words.positionals[1];
    orv::CallArgs args{orv::Variant(s.Dsn()), orv::Variant(name), data};
    if (scheme_type) args.named("strFliterType", orv::Variant(*scheme_type));
    bool ok = s.Invoke(kUpdateProgId, save ? "SaveInsImpFilterData" : "DelInsImpFilterData", args)
                  .to_bool();
    // CSV and JSON print the boolean for either outcome, so a script gets a value to read; the
    // table format prints a sentence on success and nothing on stdout otherwise.
    if (format != OutputFormat::Table) {
      s.Show(orv::Variant(ok));
    } else if (ok) {
      s.out() << (save ? "saved scheme " : "deleted scheme ") << VisibleText(name) << '\n';
    }
    // Applies to every format: a False answer also gives a message on stderr and the call-failed
    // exit code.
    if (!ok) {
      s.err() << "orvpains: the ledger-setup service did not " << (save ? "save" : "delete")
              << " the scheme " << VisibleText(name) << '\n';
      return kExitCallFailed;
    }
    return kExitOk;
  }
  throw UsageError("unknown schemes action \"" + action + "\" (list, show, save, delete)");
}

}  // namespace

// The words at the end repeat the names RunLists compares against; a new list needs an entry in
// both, and in the help text.
Verb ListsVerb() {
  return {"lists",
          nullptr,
          "the look-up lists: types, items NAME, years, periods, pay-items",
          kListsHelp,
          RemoteOptions(),
          &RunLists,
          {"types", "items", "years", "periods", "pay-items"}};
}

// Holds the options of all four actions together, as the table is per verb; RunSchemes then
// refuses those that do not fit the action given.
Verb SchemesVerb() {
  return {"schemes",
          nullptr,
          "import filter schemes: list, show, save, delete",
          kSchemesHelp,
          WithRemoteOptions({{"import-type", true, 0, false, "N"},
                             {"scheme-type", true, 0, false, "TEXT"},
                             {"file", true, 0, false, "FILE"},
                             {"out", true, 0, false, "FILE"},
                             {"raw", false}}),
          &RunSchemes,
          {"list", "show", "save", "delete"}};
}

}  // namespace orvhost
