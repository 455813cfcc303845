/*
 * Wraps the ODBC C interface for the data layer: it owns handles, turns return codes into errors
 * and converts text between UTF-8 and UTF-16. A call's return code goes to Check with the handle
 * it was made on, before another call on that handle replaces its diagnostics. Check reads the
 * records, masks the secrets the Sink points to, appends the records to the Sink's Errors when it
 * has them, and throws on failure. The DriverTraits chosen from the DBMS name decide how native
 * error numbers are read on that path.
 */
#include "platform/data/odbc.h"

#include <sys/resource.h>

#include <utility>

#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace orv::ado::odbc {

// The name is compared without regard to case, and any name other than SQLite, an empty one
// included, takes the UTF-16 branch.
DriverTraits TraitsForDbms(std::string_view dbms_name) {
  DriverTraits t;
  if (EqualsNoCase(dbms_name, "SQLite")) {
    t.column_types_from_first_row = true;
    t.dates_bound_as_text = true;
    t.streams_only_without_parameters = true;
    t.sql_error_native = 1;  // SQLITE_ERROR: syntax errors, missing tables and columns
    t.io_error_native = 10;  // SQLITE_IOERR: a failed read or write of the file
  } else {
    t.wide_texts_as_utf16 = true;
  }
  return t;
}

Handle& Handle::operator=(Handle&& other) noexcept {
  // Without this test a self-assignment would free the handle and then keep nothing.
  if (this != &other) {
    reset();
    // Emptying the source leaves one owner, so its later reset returns at once and the handle is
    // not freed twice.
    type_ = std::exchange(other.type_, 0);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

void Handle::reset() {
  if (handle_ == SQL_NULL_HANDLE) return;
  // A connected connection handle cannot be freed; disconnecting one that is not
  // connected only fails harmlessly.
  if (type_ == SQL_HANDLE_DBC) SQLDisconnect(handle_);
  SQLFreeHandle(type_, handle_);
  handle_ = SQL_NULL_HANDLE;
}

namespace {
bool IsWordChar(char c) {
  // Bytes from 0x80 up count as word characters, so a letter such as "é" in UTF-8 is not taken for
  // a word boundary.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         static_cast<unsigned char>(c) >= 0x80;
}
}  // namespace

// Replaces every occurrence of a secret by "***". A short secret (under six bytes) is
// replaced only where it stands as a word of its own, as it does when a message quotes a
// connection string ("PWD=ab;"), so that a password "ab" does not turn "Unable" into
// "Un***le"; a longer one wherever it stands.
std::string Scrub(std::string text, const std::vector<std::string>* secrets) {
  if (!secrets) return text;
  for (const auto& secret : *secrets) {
    if (secret.empty()) continue;
    const bool whole_word_only = secret.size() < 6;
    size_t at = 0;
    while ((at = text.find(secret, at)) != std::string::npos) {
      const size_t end = at + secret.size();
      // An edge is bounded at the end of the text, beside a non-word character, or when the
      // secret's own edge character is not a word character. For "ab", "PWD=ab;" is bounded by "="
      // and ";", while in "Unable" the "n" before it is a word character and the match is passed
      // over.
      const bool bounded =
          (at == 0 || !IsWordChar(text[at - 1]) || !IsWordChar(secret.front())) &&
          (end == text.size() || !IsWordChar(text[end]) || !IsWordChar(secret.back()));
      if (whole_word_only && !bounded) {
        ++at;
        continue;
      }
      text.replace(at, secret.size(), "***");
      // Continues after the mask; otherwise a secret "*" would be found again inside each "***"
      // and the loop would never end.
      at += 3;
    }
  }
  return text;
}

namespace {

struct DiagRecord {
  std::string state;
  int32_t native = 0;
  std::string message;
};

std::vector<DiagRecord> ReadDiagnostics(const Handle& h) {
  std::vector<DiagRecord> out;
  // Diagnostic records are numbered from 1; the loop ends at the first number for which the driver
  // manager returns no record.
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    std::string message(512, '\0');
    SQLRETURN rc = SQLGetDiagRec(h.type(), h.get(), i, state, &native,
                                 reinterpret_cast<SQLCHAR*>(message.data()),
                                 static_cast<SQLSMALLINT>(message.size()), &length);
    // The reported length leaves out the terminating zero, so a length equal to the buffer size
    // already means a cut message. A message of 600 bytes is read again into 601.
    if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
      message.assign(static_cast<size_t>(length) + 1, '\0');
      rc = SQLGetDiagRec(h.type(), h.get(), i, state, &native,
                         reinterpret_cast<SQLCHAR*>(message.data()),
                         static_cast<SQLSMALLINT>(message.size()), &length);
    }
    if (!SQL_SUCCEEDED(rc)) break;
    // Cuts the zero padding off the buffer, which would otherwise become part of the message.
    message.resize(std::min<size_t>(static_cast<size_t>(length), message.size()));
    out.push_back({reinterpret_cast<char*>(state), static_cast<int32_t>(native), message});
  }
  return out;
}

// Maps a record to the error number callers see. The SQLSTATE is tried first; the native number
// matters only for the general state HY000, so with SQLite's traits HY000 with native 1 is a
// command error and HY000 with native 10 is kDataAccess. A sql_error_native of 0 means there is no
// number to match.
int32_t NumberFor(const DiagRecord& d, const DriverTraits* traits) {
  if (d.state.rfind("42", 0) == 0 || d.state == "37000") return adErrErrorsInCommand;
  if (d.state == "HYT00") return adErrQueryTimeout;  // stopped by SQL_ATTR_QUERY_TIMEOUT
  if (traits && traits->sql_error_native != 0 && d.state == "HY000" &&
      d.native == traits->sql_error_native)
    return adErrErrorsInCommand;
  return err::kDataAccess;
}

}  // namespace

// What a failed read or write of the database file may come from, for the driver's
// message that names no cause: a write that went past the largest file this process may
// write (the file-size limit, as set by "ulimit -f") fails like a full disk, so the limit
// is named when there is one.
std::string IoErrorCauses() {
  std::string causes = "; the database file could not be written or read: the disk may be full";
  struct rlimit limit {};
  // The limit is named only when it can be read and is finite; otherwise the text goes straight on
  // to the failing device.
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    causes += ", the file may have reached the largest size this process may write (" +
              std::to_string(static_cast<unsigned long long>(limit.rlim_cur)) + " bytes)";
  }
  return causes + ", or the device may be failing.";
}

// Returns on success, success with information and SQL_NO_DATA, so callers must still tell these
// apart; everything else throws. Other codes, such as SQL_NEED_DATA, count as failures here.
SQLRETURN Check(SQLRETURN rc, const Handle& handle, const Sink& sink, std::string_view action) {
  if (rc == SQL_SUCCESS || rc == SQL_NO_DATA) return rc;
  if (rc != SQL_SUCCESS_WITH_INFO && rc != SQL_ERROR) {
    std::string what = rc == SQL_INVALID_HANDLE ? "invalid handle" : "unexpected return code";
    RaiseLayerError(
        sink, err::kDataAccess,
        "ODBC " + std::string(action) + " failed: " + what + " (" + std::to_string(rc) + ").");
  }
  std::vector<DiagRecord> records = ReadDiagnostics(handle);
  for (auto& d : records) {
    // Masking comes before the records are copied into Errors and into the exception, so both
    // carry the masked text.
    d.message = Scrub(std::move(d.message), sink.secrets);
    if (sink.traits && sink.traits->io_error_native != 0 &&
        d.native == sink.traits->io_error_native)
      d.message += IoErrorCauses();
  }
  if (sink.errors) {
    // Records of a call that succeeded with information are appended too, so Errors may hold
    // entries although nothing was thrown.
    for (const auto& d : records) {
      sink.errors->Append(std::make_shared<Error>(
          NumberFor(d, sink.traits), std::string(kDriverSource), d.message, d.native, d.state));
    }
  }
  if (rc == SQL_SUCCESS_WITH_INFO) return rc;
  if (records.empty()) {
    RaiseLayerError(sink, err::kDataAccess,
                    "ODBC " + std::string(action) + " failed without a diagnostic.");
  }
  // The exception carries only the first record; the others can be read from Errors.
  throw ComError(NumberFor(records.front(), sink.traits), std::string(kDriverSource),
                 records.front().message);
}

Handle Allocate(SQLSMALLINT type, const Handle* parent, const Sink& sink) {
  SQLHANDLE h = SQL_NULL_HANDLE;
  SQLRETURN rc = SQLAllocHandle(type, parent ? parent->get() : SQL_NULL_HANDLE, &h);
  if (!SQL_SUCCEEDED(rc)) {
    // A failed allocation leaves its diagnostics on the parent handle, so Check reads them there
    // and throws. Without a parent, as for an environment, the general error below is raised.
    if (parent) Check(rc, *parent, sink, "handle allocation");
    RaiseLayerError(sink, err::kDataAccess, "The ODBC driver manager could not allocate a handle.");
  }
  return Handle(type, h);
}

// Records the error and throws it with the same number and text. The description is not masked
// here, so callers must keep secrets out of it.
void RaiseLayerError(const Sink& sink, int32_t number, std::string description) {
  if (sink.errors) {
    sink.errors->Append(
        std::make_shared<Error>(number, std::string(kLayerSource), description, 0, ""));
  }
  throw ComError(number, std::string(kLayerSource), std::move(description));
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // These defaults stand when no branch below matches: a stray continuation byte, or a sequence
    // cut off by the end of the text, gives U+FFFD and moves on by one byte.
    char32_t cp = 0xFFFD;
    size_t n = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 0x6 && i + 1 < s.size()) {
      cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
      n = 2;
    } else if ((c >> 4) == 0xE && i + 2 < s.size()) {
      cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
           (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
      n = 3;
    } else if ((c >> 3) == 0x1E && i + 3 < s.size()) {
      cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12) |
           ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) |
           (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
      n = 4;
    }
    if (cp >= 0x10000) {
      // Splits the code point into a surrogate pair: U+1F600 leaves 0xF600, whose upper ten bits
      // give 0xD83D and lower ten 0xDE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] < 0xE000) {
      // Joins a surrogate pair, 0xD83D and 0xDE00 giving U+1F600, and steps over the second half
      // so that it is not written again.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// Counts code points by skipping continuation bytes (10xxxxxx): "é" is two bytes but counts as
// one, and so does a character that needs two UTF-16 units.
size_t Utf8Length(std::string_view s) {
  size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace orv::ado::odbc
