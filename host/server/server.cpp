// The server of `orvpains serve` on Boost.Asio and Beast (see server.h).
//
// Threads: the calling thread takes the signals; two I/O threads run every connection
// (accept, TLS, reading requests, writing answers), each connection on a strand of its
// own; `workers` threads run the calls. A call's answer is written by its worker into a
// small window of chunks that the connection's strand sends, so a large answer is never
// held whole and a client that reads slowly holds back only its own worker.
#include "host/server/server.h"

#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "host/bounded_file.h"
#include "host/dsn.h"
#include "host/registration.h"
#include "host/server/protocol.h"
#include "host/server/tokens.h"
#include "platform/data/ado.h"
#include "platform/runtime/class_registry.h"
#include "platform/runtime/error.h"
#include "platform/runtime/registration_store.h"
#include "platform/runtime/text.h"
#include "platform/services/object_context.h"

namespace orvhost::server {

std::string HttpRequestView::Header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (orv::EqualsNoCase(n, name)) return v;
  }
  return "";
}

namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr const char* kJson = "application/json";
// An answer is handed from its worker to the connection in chunks of about this size, and
// the worker waits while this much is not yet sent.
constexpr size_t kChunkBytes = 64 * 1024;
constexpr size_t kWindowBytes = 4 * kChunkBytes;
constexpr uint32_t kHeaderLimit = 16 * 1024;
// No real body is this long: a Content-Length or chunk size beyond it is malformed (400),
// one within it but beyond max_body_bytes too large (413).
constexpr uint64_t kLengthBound = uint64_t{1} << 40;
constexpr int kIoThreads = 2;

// The size test is strict, so the bare prefix is not a match, while "orvpains.X" is, since case is
// ignored.
bool IsComponentProgId(std::string_view prog_id) {
  constexpr std::string_view kPrefix = "ORVPAIns.";
  return prog_id.size() > kPrefix.size() &&
         orv::EqualsNoCase(prog_id.substr(0, kPrefix.size()), kPrefix);
}

// A program id without a registration is parsed as an empty attribute text.
orv::TransactionAttribute AttributeFor(std::string_view prog_id) {
  auto reg = orv::RegistrationStore::Default().FindByProgId(prog_id);
  return orv::ParseTransactionAttribute(reg ? reg->transaction : std::string());
}

std::string UtcNow() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  // gmtime_r fills a local struct, because several connection threads may write log lines at the
  // same time.
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

// The cast shows negative numbers in their usual form: -2147024891 becomes 0x80070005.
std::string Hex32(int32_t n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<uint32_t>(n));
  return buf;
}

const char* Reason(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 413:
      return "Payload Too Large";
    case 422:
      return "Unprocessable Entity";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "Status";
  }
}

std::string_view Sv(beast::string_view v) { return std::string_view(v.data(), v.size()); }

using Headers = std::vector<std::pair<std::string, std::string>>;

// The status line and headers of an answer; `length` < 0 for a chunked body.
std::string Head(int status, std::string_view content_type, long long length, bool keep_alive,
                 const Headers& extra) {
  std::string h = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
  h += "Content-Type: ";
  h += content_type;
  h += "\r\n";
  if (length < 0) {
    h += "Transfer-Encoding: chunked\r\n";
  } else {
    h += "Content-Length: " + std::to_string(length) + "\r\n";
  }
  h += keep_alive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  h += "X-Content-Type-Options: nosniff\r\nCache-Control: no-store\r\n";
  for (const auto& [name, value] : extra) {
    // A header value never carries a line break of its own.
    if (name.find_first_of("\r\n:") != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos) {
      continue;
    }
    h += name + ": " + value + "\r\n";
  }
  h += "\r\n";
  return h;
}

std::string ErrorJson(int32_t number, const std::string& description) {
  return ErrorBody({number, kServerSource, description, {}, 0});
}

// The structured access log: one JSON object per line.
class AccessLog {
 public:
  AccessLog(const std::string& path, std::ostream& fallback) : err_(fallback), out_(&fallback) {
    if (!path.empty() && path != "-") {
      file_.open(path, std::ios::app);
      if (!file_) throw std::runtime_error("cannot open the access log " + path);
      out_ = &file_;
    }
  }
  struct Line {
    std::string client, token, prog_id, method, outcome;
    int status = 0;
    double ms = 0;
    uint64_t bytes = 0;  // bytes of the answer actually sent (head and body)
  };
  void Write(const Line& l) {
    std::string s = "{\"time\":\"" + UtcNow() + "\",\"client\":";
    WriteJsonString(s, l.client);
    s += ",\"token\":";
    if (l.token.empty()) {
      s += "null";
    } else {
      WriteJsonString(s, l.token);
    }
    s += ",\"progid\":";
    WriteJsonString(s, l.prog_id);
    s += ",\"method\":";
    WriteJsonString(s, l.method);
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.3f", l.ms);
    s += ",\"status\":" + std::to_string(l.status) + ",\"duration_ms\":" + ms +
         ",\"bytes\":" + std::to_string(l.bytes) + ",\"outcome\":";
    WriteJsonString(s, l.outcome);
    s += "}\n";
    std::lock_guard lock(mu_);
    *out_ << s << std::flush;
  }

  // A note of the server on standard error, never interleaved with the lines written there.
  void Note(const std::string& text) {
    std::lock_guard lock(mu_);
    err_ << "orvpains: " << text << '\n' << std::flush;
  }

 private:
  std::mutex mu_;
  std::ostream& err_;
  std::ofstream file_;
  std::ostream* out_;
};

// The worker threads that run calls, and the count of calls admitted but not finished.
class CallPool {
 public:
  // A call's place among the admitted ones; given back by Release or at the task's end.
  class Place {
   public:
    explicit Place(CallPool* pool) : pool_(pool) {}
    void Release() {
      if (pool_) std::exchange(pool_, nullptr)->Release();
    }
    ~Place() { Release(); }

   private:
    CallPool* pool_;
  };
  using Task = std::function<void(Place&)>;

  // The threads start in the constructor body, when the mutex, the queue and the counters they use
  // already exist.
  CallPool(int workers, int max_pending) : max_pending_(max_pending) {
    for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
  }
  ~CallPool() { Shutdown(); }

  // Queues the task; false when as many calls as allowed are already admitted.
  bool Submit(Task task) {
    std::lock_guard lock(mu_);
    if (pending_ >= max_pending_ || stopping_) return false;
    ++pending_;
    queue_.push_back(std::move(task));
    cv_.notify_one();
    return true;
  }

  // May be called again: the destructor does so after an explicit call and finds nothing left to
  // join. Jobs still queued are run before the workers leave.
  void Shutdown() {
    {
      std::lock_guard lock(mu_);
      if (stopping_ && threads_.empty()) return;
      stopping_ = true;
    }
    cv_.notify_all();
    // Joined without holding the mutex, since each worker needs it to take jobs and to leave its
    // loop.
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

 private:
  void Release() {
    std::lock_guard lock(mu_);
    --pending_;
  }

  void Work() {
    for (;;) {
      Task task;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      Place place(this);
      try {
        task(place);
      } catch (...) {
        // A task answers its own failures; nothing may end a worker.
      }
    }
  }

  int max_pending_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Task> queue_;
  int pending_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// A call as a worker runs it, and its outcome.
struct CallOutcome {
  bool ok = false;
  bool internal = false;  // failed with something other than an automation error
  orv::Variant result;
  orv::ErrorInfo error;
  std::string byref;  // JSON members of the arguments the call changed, or ""
};

CallOutcome RunCall(CallRequest& request) {
  CallOutcome out;
  orv::ClearErr();
  std::vector<std::string> before;
  for (const auto& v : request.args.values) {
    std::string s;
    AppendWireValue(s, v);
    before.push_back(std::move(s));
  }
  try {
    orv::ObjectRef object = orv::CreateObject(request.prog_id);
    {
      orv::ObjectContextScope scope(AttributeFor(request.prog_id));
      out.result = object->invoke(request.method, orv::InvokeKind::Method, request.args);
    }
    out.ok = true;
  } catch (const orv::ComError& e) {
    out.error = e.info();
  } catch (const std::exception& e) {
    out.internal = true;
    out.error = {orv::err::kDataAccess, kServerSource, e.what(), {}, 0};
  }
  if (!out.ok) return out;
  // Arguments the member wrote back, by position (1-based) or name.
  const auto& args = request.args;
  size_t positional = args.values.size() - args.names.size();
  for (size_t i = 0; i < args.values.size() && i < before.size(); ++i) {
    std::string after;
    AppendWireValue(after, args.values[i]);
    if (after == before[i]) continue;
    if (!out.byref.empty()) out.byref += ',';
    WriteJsonString(out.byref, i < positional ? std::to_string(i + 1) : args.names[i - positional]);
    out.byref += ':' + after;
  }
  return out;
}

// The chunks of an answer on their way from the worker that writes them to the connection
// that sends them. The worker waits while a window's worth is not yet sent.
class AnswerPipe {
 public:
  explicit AnswerPipe(std::function<void()> wake) : wake_(std::move(wake)) {}

  // Worker side. False once the connection has given up the answer.
  bool Push(std::string chunk) {
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return abandoned_ || queued_ < kWindowBytes; });
      if (abandoned_) return false;
      queued_ += chunk.size();
      chunks_.push_back(std::move(chunk));
    }
    wake_();
    return true;
  }
  // The answer is complete (`whole`), or cut short by a failure while it was written.
  void Finish(bool whole) {
    {
      std::lock_guard lock(mu_);
      finished_ = true;
      whole_ = whole;
    }
    wake_();
  }

  // Connection side.
  enum class Next { Chunk, Wait, End, Cut };
  Next Take(std::string& chunk) {
    std::lock_guard lock(mu_);
    if (!chunks_.empty()) {
      chunk = std::move(chunks_.front());
      chunks_.pop_front();
      queued_ -= chunk.size();
      cv_.notify_all();
      return Next::Chunk;
    }
    if (!finished_) return Next::Wait;
    return whole_ ? Next::End : Next::Cut;
  }
  void Abandon() {
    {
      std::lock_guard lock(mu_);
      abandoned_ = true;
      chunks_.clear();
      queued_ = 0;
    }
    cv_.notify_all();
  }

 private:
  std::function<void()> wake_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> chunks_;
  size_t queued_ = 0;
  bool finished_ = false, whole_ = false, abandoned_ = false;
};

// Who answers a call that was handed to a worker: the worker, or the time-out.
struct CallRace {
  std::atomic<int> phase{0};  // 0 running, 1 the worker answers, 2 timed out
  bool WorkerWins() {
    int expected = 0;
    return phase.compare_exchange_strong(expected, 1);
  }
  bool TimeoutWins() {
    int expected = 0;
    return phase.compare_exchange_strong(expected, 2);
  }
};

class SessionBase {
 public:
  virtual ~SessionBase() = default;
  // Closes the connection from any thread (on its own strand).
  virtual void CloseSoon() = 0;
  // Waiting for a request (a connection the server may close to make room).
  std::atomic<bool> waiting{true};
};

// Every connection held, by age, and the count per client address.
class Connections {
 public:
  Connections(int max_total, int max_per_client)
      : max_total_(max_total), max_per_client_(max_per_client) {}

  // Whether a new connection from `client` may be held; at the limit in all, the oldest
  // connection waiting for a request is closed to make room.
  bool Admit(const std::string& client) {
    std::shared_ptr<SessionBase> shed;
    {
      std::lock_guard lock(mu_);
      int& mine = per_client_[client];
      if (mine >= max_per_client_) {
        if (mine == 0) per_client_.erase(client);
        return false;
      }
      if (total_ >= max_total_ + shedding_) {
        for (auto it = sessions_.begin(); it != sessions_.end() && !shed; ++it) {
          auto s = it->second.lock();
          if (s && s->waiting.exchange(false)) shed = std::move(s);
        }
        if (!shed) {
          if (mine == 0) per_client_.erase(client);
          return false;
        }
        ++shedding_;
      }
      ++mine;
      ++total_;
    }
    if (shed) shed->CloseSoon();
    return true;
  }
  uint64_t Add(const std::shared_ptr<SessionBase>& s) {
    std::lock_guard lock(mu_);
    uint64_t id = ++next_id_;
    sessions_.emplace(id, s);
    return id;
  }
  void Remove(uint64_t id, const std::string& client, bool was_shed) {
    std::lock_guard lock(mu_);
    sessions_.erase(id);
    if (was_shed && shedding_ > 0) --shedding_;
    --total_;
    auto it = per_client_.find(client);
    if (it != per_client_.end() && --it->second <= 0) per_client_.erase(it);
    if (total_ == 0) empty_cv_.notify_all();
  }
  void CloseAll() {
    std::vector<std::shared_ptr<SessionBase>> all;
    {
      std::lock_guard lock(mu_);
      for (auto& [id, w] : sessions_) {
        if (auto s = w.lock()) all.push_back(std::move(s));
      }
    }
    for (auto& s : all) s->CloseSoon();
  }
  bool WaitEmpty(Clock::duration d) {
    std::unique_lock lock(mu_);
    return empty_cv_.wait_for(lock, d, [this] { return total_ == 0; });
  }

 private:
  int max_total_, max_per_client_;
  std::mutex mu_;
  std::condition_variable empty_cv_;
  std::unordered_map<std::string, int> per_client_;
  std::map<uint64_t, std::weak_ptr<SessionBase>> sessions_;
  uint64_t next_id_ = 0;
  int total_ = 0;
  int shedding_ = 0;
};

// What every connection shares: the settings, the log, the tokens, the workers.
class Service {
 public:
  Service(const ServerConfig& config, const ServeHooks& hooks, AccessLog& log,
          TokenCache::Note token_note = {})
      : config(config),
        hooks(hooks),
        log(log),
        tokens(config.tokens_file, std::move(token_note)),
        pool(config.workers, config.max_concurrent_calls) {}

  std::optional<TokenEntry> Authenticate(std::string_view auth) {
    constexpr std::string_view kBearer = "Bearer ";
    if (auth.size() <= kBearer.size() ||
        !orv::EqualsNoCase(auth.substr(0, kBearer.size()), kBearer)) {
      return std::nullopt;
    }
    const std::string bearer = orv::TrimSpaces(auth.substr(kBearer.size()));
    if (auto t = tokens.Find(bearer)) return t;
    if (hooks.extra_token) return hooks.extra_token(bearer);
    return std::nullopt;
  }

  // While the token file cannot be trusted, every call is refused with 503 (the log says
  // why; the answer names no file of the server's). True when it answered.
  template <class LogLine, class Send>
  bool RefuseForTokenFile(LogLine& line, Send send) {
    if (tokens.Refusal().empty()) return false;
    line.outcome = "refused: token file unusable";
    send(503, ErrorJson(kServerBusy,
                        "the server refuses every call until its token file is put right (its "
                        "log says why)"));
    return true;
  }

  // Checks the data sources named by the call's arguments; collects their secrets.
  std::string CheckSources(const CallRequest& call, std::vector<std::string>& secrets) {
    // No answer names where the server keeps its own files (its libraries, the extension
    // a failed SQLite connection names).
    const std::string own = std::filesystem::path(orv::ado::SqliteExtensionFile()).parent_path();
    if (own.size() > 1 && own.front() == '/') secrets.push_back(own);
    const auto& args = call.args;
    size_t positional = args.values.size() - args.names.size();
    bool component = IsComponentProgId(call.prog_id);
    bool dsn_seen = false;
    for (size_t i = 0; i < args.values.size(); ++i) {
      const orv::Variant& v = args.values[i];
      if (v.type() != orv::VarType::String) continue;
      std::string text = v.to_string();
      for (auto& s : DsnSecrets(text)) secrets.push_back(std::move(s));
      bool is_dsn =
          component && ((i == 0 && positional > 0) ||
                        (i >= positional && orv::EqualsNoCase(args.names[i - positional], "sDsn")));
      dsn_seen = dsn_seen || is_dsn;
      std::string why = CheckDataSources(text, config.allowed, is_dsn);
      if (!why.empty()) return why;
    }
    if (component && !dsn_seen) {
      return "a call of " + call.prog_id + " needs the connection property string (sDsn) first";
    }
    return "";
  }

  // A call or endpoint admitted until its answer has gone out (or was given up).
  void BeginAnswer() {
    std::lock_guard lock(drain_mu_);
    ++in_flight_;
  }
  void EndAnswer() {
    std::lock_guard lock(drain_mu_);
    if (--in_flight_ == 0) drain_cv_.notify_all();
  }
  // Waits until no answer is on its way, for at most `d`; false when some still are.
  bool WaitAnswered(Clock::duration d) {
    std::unique_lock lock(drain_mu_);
    return drain_cv_.wait_for(lock, d, [this] { return in_flight_ == 0; });
  }

  const ServerConfig& config;
  const ServeHooks& hooks;
  AccessLog& log;
  TokenCache tokens;
  CallPool pool;
  std::atomic<bool> draining{false};

 private:
  std::mutex drain_mu_;
  std::condition_variable drain_cv_;
  int in_flight_ = 0;
};

// The content type of a static file, by its extension; "" for a kind not served.
std::string MimeType(const std::filesystem::path& p) {
  static const std::map<std::string, std::string> kTypes = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
  };
  std::string ext = p.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto it = kTypes.find(ext);
  return it == kTypes.end() ? "" : it->second;
}

constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; object-src 'none'; frame-ancestors 'none'; base-uri 'none'; "
    "form-action 'self'";

// The file under `root` that a request path names, or nothing: no "..", no empty or hidden
// (dot) component, no character 0 or backslash, and the file found must still lie under
// the root once its links are resolved.
std::optional<std::filesystem::path> StaticFile(const std::string& root, std::string_view path) {
  namespace fs = std::filesystem;
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::string rel(path.substr(1));
  if (rel.empty() || rel.back() == '/') rel += "index.html";
  size_t start = 0;
  while (start <= rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    std::string_view part(rel.data() + start, end - start);
    if (part.empty() || part.front() == '.' ||
        part.find_first_of(std::string_view("\\\0%", 3)) != std::string_view::npos) {
      return std::nullopt;
    }
    start = end + 1;
  }
  std::error_code ec;
  fs::path base = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  fs::path file = fs::canonical(base / rel, ec);
  if (ec || !fs::is_regular_file(file, ec)) return std::nullopt;
  auto [b, f] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
  if (b != base.end()) return std::nullopt;
  return file;
}

// One connection: requests read one after the other (a pipelined request waits in the
// buffer until the answer before it has gone out), each answered in order.
template <class Stream>
class Session : public SessionBase, public std::enable_shared_from_this<Session<Stream>> {
 public:
  // `tls` for a TLS session, else nullptr.
  Session(Service& svc, Connections& conns, tcp::socket socket, ssl::context* tls,
          std::string client)
      : svc_(svc),
        conns_(conns),
        tls_(tls),
        executor_(socket.get_executor()),
        raw_(std::move(socket)),
        client_(std::move(client)),
        buffer_(64 * 1024),
        call_timer_(executor_),
        read_timer_(executor_) {}

  net::any_io_executor executor() { return executor_; }

  ~Session() override {
    if (pipe_) pipe_->Abandon();
    conns_.Remove(id_, client_, shed_);
  }

  void Start(uint64_t id) {
    id_ = id;
    deadline_ = Clock::now() + std::chrono::seconds(svc_.config.header_timeout_seconds);
    if constexpr (kTls) {
      // The TLS state (some 40 KB) is made once the client sends its first bytes: a
      // connection that stays idle holds only its socket.
      ReadBy(deadline_);
      raw_.async_wait(
          tcp::socket::wait_read, [self = this->shared_from_this()](beast::error_code ec) {
            ec = self->ReadDone(ec);
            if (ec || self->closed_) return self->CloseNow();
            self->stream_.emplace(beast::tcp_stream(std::move(self->raw_)), *self->tls_);
            self->Lowest().expires_at(self->deadline_);
            self->stream_->async_handshake(ssl::stream_base::server, [self](beast::error_code e) {
              if (e) return self->CloseNow();
              self->ReadRequest();
            });
          });
    } else {
      stream_.emplace(std::move(raw_));
      ReadRequest();
    }
  }

  void CloseSoon() override {
    net::post(executor_, [self = this->shared_from_this()] {
      self->shed_ = true;
      self->CloseNow();
    });
  }

 private:
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

  beast::tcp_stream& Lowest() { return beast::get_lowest_layer(*stream_); }
  tcp::socket& Socket() { return stream_ ? Lowest().socket() : raw_; }

  void CloseNow() {
    if (closed_) return;
    closed_ = true;
    if (pipe_) pipe_->Abandon();
    call_timer_.cancel();
    read_timer_.cancel();
    beast::error_code ec;
    Socket().shutdown(tcp::socket::shutdown_both, ec);
    Socket().close(ec);
  }

  void ReadRequest() {
    if (closed_) return;
    waiting.store(true);
    head_only_ = false;
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    // Checked here against max_body_bytes (the parser's own check would count a chunk size
    // beyond any real body as merely too large).
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    body_seen_ = 0;
    chunk_check_ = [this](std::uint64_t size, beast::string_view, beast::error_code& ec) {
      if (size > kLengthBound) {
        ec = http::error::bad_chunk;
      } else if (body_seen_ + size > svc_.config.max_body_bytes) {
        ec = http::error::body_limit;
      } else {
        body_seen_ += size;
      }
    };
    parser_->on_chunk_header(chunk_check_);
    if (requests_ > 0) {
      deadline_ = Clock::now() + std::chrono::seconds(svc_.config.idle_timeout_seconds);
    }
    ReadBy(deadline_);
    http::async_read_header(
        *stream_, buffer_, *parser_,
        [self = this->shared_from_this()](beast::error_code ec, size_t) { self->OnHeader(ec); });
  }

  // A request the server refuses before reading it whole: answered, then the connection
  // closed, since the rest of what the client sends cannot be read as requests.
  void Refuse(int status, int32_t number, const std::string& description,
              const std::string& outcome) {
    keep_alive_ = false;
    line_.outcome = outcome;
    SendWhole(status, kJson, ErrorJson(number, description), {}, true);
  }

  void BeginLine() {
    start_ = Clock::now();
    line_ = AccessLog::Line{client_, "", "", "", "", 0, 0, 0};
  }

  // The deadline of the read about to start: when it passes, the read is cancelled (the
  // socket stays open, so that the client can still be told 408).
  void ReadBy(Clock::time_point deadline) {
    if (stream_) Lowest().expires_never();
    read_timed_out_ = false;
    const uint64_t generation = ++read_generation_;
    read_timer_.expires_at(deadline);
    read_timer_.async_wait([self = this->shared_from_this(), generation](beast::error_code ec) {
      if (ec || generation != self->read_generation_ || self->closed_) return;
      self->read_timed_out_ = true;
      beast::error_code ignored;
      self->Socket().cancel(ignored);
    });
  }
  // The outcome of a read, with a read cancelled by its deadline as a time-out.
  beast::error_code ReadDone(beast::error_code ec) {
    ++read_generation_;
    read_timer_.cancel();
    if (read_timed_out_ && (ec == net::error::operation_aborted || !ec)) {
      return ec ? beast::error_code(beast::error::timeout) : ec;
    }
    return ec;
  }

  void OnHeader(beast::error_code ec) {
    if (closed_) return;
    ec = ReadDone(ec);
    waiting.store(false);
    if (ec) {
      // A client that sent nothing more, or went away between requests: no request.
      if (buffer_.size() == 0 &&
          (ec == beast::error::timeout || ec == http::error::end_of_stream ||
           ec == net::error::eof || ec == net::error::connection_reset ||
           ec == net::error::operation_aborted || ec == ssl::error::stream_truncated)) {
        return CloseNow();
      }
      BeginLine();
      if (ec == beast::error::timeout) {
        return Refuse(408, kInvalidRequest,
                      "the request's header did not arrive within " +
                          std::to_string(svc_.config.header_timeout_seconds) + " seconds",
                      "refused: header too slow");
      }
      if (ec == http::error::header_limit) {
        return Refuse(
            431, kInvalidRequest,
            "the request's header is longer than " + std::to_string(kHeaderLimit) + " bytes",
            "refused: header too large");
      }
      if (ec == http::error::end_of_stream || ec == net::error::eof ||
          ec == net::error::connection_reset || ec == net::error::operation_aborted) {
        return CloseNow();
      }
      return Refuse(400, kInvalidRequest, "the request is not valid HTTP/1.1: " + ec.message(),
                    "refused: malformed HTTP");
    }
    ++requests_;
    BeginLine();
    const auto& req = parser_->get();
    // Only "chunked" frames a request body; any other transfer coding would leave its
    // bytes to be read as the next request.
    if (req.count(http::field::transfer_encoding) && !parser_->chunked()) {
      return Refuse(400, kInvalidRequest,
                    "a request body may only be sent chunked or with a length",
                    "refused: malformed HTTP");
    }
    if (auto length = parser_->content_length()) {
      if (*length > kLengthBound) {
        return Refuse(400, kInvalidRequest, "the request's Content-Length is not a body's length",
                      "refused: malformed HTTP");
      }
      if (*length > svc_.config.max_body_bytes) return TooLarge();
    }
    if (parser_->is_done()) return Handle();
    if (beast::iequals(req[http::field::expect], "100-continue")) {
      // The client waits for this before it sends the body.
      auto text = std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n");
      Lowest().expires_after(std::chrono::seconds(svc_.config.body_timeout_seconds));
      net::async_write(*stream_, net::buffer(*text),
                       [self = this->shared_from_this(), text](beast::error_code ec, size_t) {
                         if (ec) return self->CloseNow();
                         self->ReadBody();
                       });
      return;
    }
    ReadBody();
  }

  void TooLarge() {
    Refuse(413, kInvalidRequest,
           "the request body is too large (at most " + std::to_string(svc_.config.max_body_bytes) +
               " bytes)",
           "refused: body too large");
  }

  void ReadBody() {
    ReadBy(Clock::now() + std::chrono::seconds(svc_.config.body_timeout_seconds));
    http::async_read(
        *stream_, buffer_, *parser_,
        [self = this->shared_from_this()](beast::error_code ec, size_t) { self->OnBody(ec); });
  }

  void OnBody(beast::error_code ec) {
    if (closed_) return;
    ec = ReadDone(ec);
    if (ec == http::error::body_limit) return TooLarge();
    if (ec == beast::error::timeout) {
      return Refuse(408, kInvalidRequest,
                    "the request's body did not arrive within " +
                        std::to_string(svc_.config.body_timeout_seconds) + " seconds",
                    "refused: body too slow");
    }
    if (ec == http::error::end_of_stream || ec == net::error::eof ||
        ec == net::error::connection_reset || ec == net::error::operation_aborted) {
      return CloseNow();
    }
    if (ec) {
      return Refuse(400, kInvalidRequest, "the request body is not valid HTTP/1.1: " + ec.message(),
                    "refused: malformed HTTP");
    }
    Handle();
  }

  void Handle() {
    Lowest().expires_never();
    auto& req = parser_->get();
    keep_alive_ = req.keep_alive() && !svc_.draining.load();
    std::string target(req.target());
    size_t q = target.find('?');
    std::string path = target.substr(0, q);
    std::string query = q == std::string::npos ? "" : target.substr(q + 1);
    const http::verb verb = req.method();
    const bool get = verb == http::verb::get || verb == http::verb::head;
    head_only_ = verb == http::verb::head;
    if (path == "/v1/health") {
      if (!get) return NotAllowed("GET");
      if (svc_.draining.load()) {
        return SendWhole(503, kJson, "{\"status\":\"stopping\"}", {}, false);
      }
      return SendWhole(200, kJson, "{\"status\":\"ok\"}", {}, false);
    }
    if (path == "/v1/call") {
      if (verb != http::verb::post) return NotAllowed("POST");
      return HandleCall();
    }
    for (const Endpoint& e : svc_.hooks.endpoints) {
      if (e.path != path) continue;
      if (!beast::iequals(req.method_string(), e.method)) return NotAllowed(e.method);
      return HandleEndpoint(e, path, query);
    }
    if (get && !svc_.config.static_dir.empty()) {
      if (auto file = StaticFile(svc_.config.static_dir, path)) {
        if (SendFile(*file)) return;
      }
    }
    for (const auto& [url, file] : svc_.hooks.static_files) {
      if (get && url == path && SendFile(file)) return;
    }
    for (const StaticRoute& route : svc_.hooks.static_routes) {
      if (!get || path.compare(0, route.prefix.size(), route.prefix) != 0) continue;
      std::string rest = "/" + path.substr(route.prefix.size());
      if (route.prefix.empty() || route.prefix.back() != '/') {
        if (path.size() > route.prefix.size() && path[route.prefix.size()] != '/') continue;
        rest = path.substr(route.prefix.size());
        if (rest.empty()) rest = "/";
      }
      if (auto file = StaticFile(route.dir, rest); file && SendFile(*file)) return;
    }
    line_.outcome = "refused: no such resource";
    SendWhole(404, kJson,
              ErrorJson(orv::err::kDataAccess, "no such resource (POST /v1/call, GET /v1/health)"),
              {}, true);
  }

  // A static file whole; false when it is of a kind not served or cannot be read.
  bool SendFile(const std::filesystem::path& file) {
    std::string type = MimeType(file);
    if (type.empty()) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::string body(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) return false;
    SendWhole(
        200, type, std::move(body),
        {{"Content-Security-Policy", kContentSecurityPolicy}, {"Referrer-Policy", "no-referrer"}},
        false);
    return true;
  }

  void NotAllowed(const std::string& allow) {
    line_.outcome = "refused: method not allowed";
    SendWhole(405, kJson, ErrorJson(orv::err::kDataAccess, "method not allowed (" + allow + ")"),
              {{"Allow", allow}}, true);
  }

  void HandleCall() {
    auto& req = parser_->get();
    std::optional<TokenEntry> token = svc_.Authenticate(Sv(req[http::field::authorization]));
    if (!token) {
      if (svc_.RefuseForTokenFile(line_, [this](int s, std::string b) {
            SendWhole(s, kJson, std::move(b), {}, true);
          })) {
        return;
      }
      line_.outcome = "refused: no valid token";
      return SendWhole(
          401, kJson,
          ErrorJson(kAccessDenied, "a valid bearer token is required (Authorization: Bearer ...)"),
          {{"WWW-Authenticate", "Bearer"}}, true);
    }
    line_.token = token->name;
    auto call = std::make_shared<CallRequest>();
    try {
      *call = ReadCallRequest(req.body());
    } catch (const RequestError& e) {
      line_.outcome = "refused: malformed request";
      return SendWhole(e.status, kJson, ErrorJson(kInvalidRequest, e.description), {}, true);
    }
    req.body().clear();
    req.body().shrink_to_fit();
    line_.prog_id = call->prog_id;
    line_.method = call->method;
    if (!MayCall(*token, call->prog_id)) {
      line_.outcome = "refused: program id not allowed";
      return SendWhole(
          403, kJson,
          ErrorJson(kAccessDenied, "the token " + token->name + " may not call " + call->prog_id),
          {}, true);
    }
    auto secrets = std::make_shared<std::vector<std::string>>();
    if (std::string why = svc_.CheckSources(*call, *secrets); !why.empty()) {
      line_.outcome = "refused: data source not allowed";
      return SendWhole(403, kJson, ErrorJson(kAccessDenied, why), {}, true);
    }
    auto self = this->shared_from_this();
    auto race = std::make_shared<CallRace>();
    Admit(race, [self, race, call, secrets](CallPool::Place& place) {
      CallOutcome outcome = RunCall(*call);
      // The place is given back before the answer goes out, so a caller that sends its next
      // call on the answer never finds its own last call still counted.
      place.Release();
      if (!race->WorkerWins()) return;  // answered 504 already; the result is dropped
      if (!outcome.ok) {
        orv::ErrorInfo info = outcome.error;
        info.source = ScrubSecrets(info.source, *secrets);
        info.description = ScrubSecrets(info.description, *secrets);
        int status = outcome.internal ? 500 : 422;
        std::string body = ErrorBody(info);
        std::string what = "error " + Hex32(info.number);
        net::post(self->executor_, [self, status, body = std::move(body), what] {
          self->call_timer_.cancel();
          self->line_.outcome = what;
          self->SendWhole(status, kJson, body, {}, true);
        });
        return;
      }
      self->StreamAnswer(std::move(outcome));
    });
  }

  void HandleEndpoint(const Endpoint& e, const std::string& path, const std::string& query) {
    auto& req = parser_->get();
    std::optional<TokenEntry> token;
    if (e.needs_token) {
      token = svc_.Authenticate(Sv(req[http::field::authorization]));
      if (!token) {
        line_.outcome = "refused: no valid token";
        return SendWhole(401, kJson,
                         ErrorJson(kAccessDenied,
                                   "a valid bearer token is required (Authorization: Bearer ...)"),
                         {{"WWW-Authenticate", "Bearer"}}, true);
      }
      line_.token = token->name;
    }
    line_.method = std::string(req.method_string()) + " " + path;
    auto view = std::make_shared<HttpRequestView>();
    view->method = std::string(req.method_string());
    view->path = path;
    view->query = query;
    view->client = client_;
    view->body = std::move(req.body());
    for (const auto& f : req) {
      std::string name(f.name_string());
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      view->headers.emplace_back(std::move(name), std::string(f.value()));
    }
    auto self = this->shared_from_this();
    auto race = std::make_shared<CallRace>();
    const Endpoint* endpoint = &e;
    Admit(race, [self, race, view, token, endpoint](CallPool::Place& place) {
      HttpAnswer answer;
      try {
        answer = endpoint->handler(*view, token ? &*token : nullptr);
      } catch (...) {
        answer = HttpAnswer();
        answer.status = 500;
        answer.content_type = kJson;
        answer.body = ErrorJson(orv::err::kDataAccess, "the request failed");
      }
      place.Release();
      if (!race->WorkerWins()) return;
      net::post(self->executor_, [self, answer = std::move(answer)] {
        self->call_timer_.cancel();
        self->line_.outcome = answer.status < 400 ? "ok" : "error " + std::to_string(answer.status);
        self->SendWhole(answer.status, answer.content_type, answer.body, answer.headers, false);
      });
    });
  }

  // Hands a task to the workers, with the call time-out running; 503 when the server is
  // stopping or the queue is full.
  void Admit(const std::shared_ptr<CallRace>& race, CallPool::Task task) {
    if (svc_.draining.load()) {
      line_.outcome = "refused: stopping";
      keep_alive_ = false;
      return SendWhole(
          503, kJson, ErrorJson(kServerBusy, "the server is stopping; call another one"), {}, true);
    }
    svc_.BeginAnswer();
    answering_ = true;
    log_this_ = true;
    if (!svc_.pool.Submit(std::move(task))) {
      line_.outcome = "refused: busy";
      return SendWhole(503, kJson,
                       ErrorJson(kServerBusy, "the server is busy (" +
                                                  std::to_string(svc_.config.max_concurrent_calls) +
                                                  " calls at once); call again later"),
                       {{"Retry-After", "1"}}, true);
    }
    call_timer_.expires_after(std::chrono::seconds(svc_.config.call_timeout_seconds));
    call_timer_.async_wait([self = this->shared_from_this(), race](beast::error_code ec) {
      if (ec || self->closed_ || !race->TimeoutWins()) return;
      self->line_.outcome = "timeout";
      self->SendWhole(
          504, kJson,
          ErrorJson(kCallTimedOut, "the call did not finish within " +
                                       std::to_string(self->svc_.config.call_timeout_seconds) +
                                       " seconds"),
          {}, true);
    });
  }

  // On the worker: the answer written in chunks into the pipe, while the strand sends them.
  void StreamAnswer(CallOutcome outcome) {
    auto self = this->shared_from_this();
    auto pipe = std::make_shared<AnswerPipe>(
        [self] { net::post(self->executor_, [self] { self->Pump(); }); });
    net::post(executor_, [self, pipe] {
      self->call_timer_.cancel();
      if (self->closed_) {
        pipe->Abandon();
        return;
      }
      self->pipe_ = pipe;
      self->line_.status = 200;
      // The whole answer must go out within the call time-out.
      self->Lowest().expires_after(std::chrono::seconds(self->svc_.config.call_timeout_seconds));
      self->Queue(Head(200, kJson, -1, self->keep_alive_, {}));
      self->Pump();
    });
    bool whole = false;
    try {
      std::string buf = "{\"result\":";
      size_t not_utf8 = 0;
      auto flush = [&pipe](std::string& b) {
        bool ok = pipe->Push(std::move(b));
        b.clear();
        return ok;
      };
      if (StreamWireValue(buf, outcome.result, flush, kChunkBytes, &not_utf8)) {
        if (!outcome.byref.empty()) buf += ",\"byref\":{" + outcome.byref + "}";
        if (not_utf8) buf += ",\"not_utf8\":" + std::to_string(not_utf8);
        buf += "}";
        whole = flush(buf);
      }
    } catch (...) {
      whole = false;
    }
    // The values are released here, on the worker, not on an I/O thread.
    outcome = CallOutcome();
    pipe->Finish(whole);
  }

  // On the strand: sends what the pipe holds, one write at a time.
  void Pump() {
    if (closed_ || writing_ || !pipe_) return;
    if (!pending_.empty()) return Flush();
    std::string chunk;
    switch (pipe_->Take(chunk)) {
      case AnswerPipe::Next::Wait:
        return;
      case AnswerPipe::Next::Chunk: {
        if (chunk.empty()) return Pump();
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
        chunk.insert(0, size);
        chunk += "\r\n";
        Queue(std::move(chunk));
        return;
      }
      case AnswerPipe::Next::End:
        pipe_.reset();
        line_.outcome = "ok";
        finish_after_write_ = true;
        Queue("0\r\n\r\n");
        return;
      case AnswerPipe::Next::Cut:
        // The client must not take a cut answer for a whole one: no last chunk, and the
        // connection is closed.
        pipe_.reset();
        line_.outcome = "aborted: the answer could not be completed";
        keep_alive_ = false;
        return Finish();
    }
  }

  void Queue(std::string text) {
    pending_.push_back(std::move(text));
    Flush();
  }

  void Flush() {
    if (writing_ || closed_ || pending_.empty()) return;
    writing_ = true;
    current_ = std::move(pending_.front());
    pending_.pop_front();
    net::async_write(*stream_, net::buffer(current_),
                     [self = this->shared_from_this()](beast::error_code ec, size_t n) {
                       self->OnWritten(ec, n);
                     });
  }

  void OnWritten(beast::error_code ec, size_t n) {
    writing_ = false;
    line_.bytes += n;
    current_.clear();
    if (ec) {
      if (pipe_) pipe_->Abandon();
      pipe_.reset();
      pending_.clear();
      line_.outcome = ec == beast::error::timeout
                          ? "aborted: the client did not read the answer in time"
                          : "aborted: the client left";
      keep_alive_ = false;
      finish_after_write_ = false;
      return Finish();
    }
    if (!pending_.empty()) return Flush();
    if (pipe_) return Pump();
    if (finish_after_write_) {
      finish_after_write_ = false;
      Finish();
    }
  }

  // An answer of known length, then the next request (or the connection closed).
  void SendWhole(int status, std::string_view type, std::string body, const Headers& extra,
                 bool logged) {
    line_.status = status;
    if (logged) log_this_ = true;
    if (line_.outcome.empty()) line_.outcome = status < 400 ? "ok" : "error";
    Lowest().expires_after(std::chrono::seconds(svc_.config.body_timeout_seconds));
    std::string text = Head(status, type, static_cast<long long>(body.size()), keep_alive_, extra);
    if (!head_only_) text += body;
    finish_after_write_ = true;
    Queue(std::move(text));
  }

  void Finish() {
    if (log_this_) {
      line_.ms = std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
      svc_.log.Write(line_);
    }
    log_this_ = false;
    if (answering_) {
      answering_ = false;
      svc_.EndAnswer();
    }
    if (closed_) return;
    if (!keep_alive_ || svc_.draining.load()) return LingerClose();
    ReadRequest();
  }

  // Closes after an answer while the client may still be sending (the rest of a refused
  // body, a pipelined request): the sending side is shut first and what still arrives is
  // dropped unread for a moment, so that the client reads the answer instead of a reset.
  void LingerClose() {
    beast::error_code ec;
    Lowest().socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return CloseNow();
    Lowest().expires_after(std::chrono::seconds(2));
    linger_left_ = 1 << 20;
    Discard();
  }
  void Discard() {
    if (!discard_) discard_ = std::make_unique<std::array<char, 16384>>();
    Lowest().async_read_some(net::buffer(*discard_),
                             [self = this->shared_from_this()](beast::error_code ec, size_t n) {
                               if (ec || self->closed_ || n >= self->linger_left_) {
                                 return self->CloseNow();
                               }
                               self->linger_left_ -= n;
                               self->Discard();
                             });
  }

  Service& svc_;
  Connections& conns_;
  ssl::context* tls_;
  net::any_io_executor executor_;  // the connection's strand
  tcp::socket raw_;                // until the stream is made
  std::optional<Stream> stream_;
  std::string client_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::function<void(std::uint64_t, beast::string_view, beast::error_code&)> chunk_check_;
  uint64_t body_seen_ = 0;
  net::steady_timer call_timer_;
  net::steady_timer read_timer_;
  uint64_t read_generation_ = 0;
  bool read_timed_out_ = false;
  Clock::time_point deadline_;
  uint64_t id_ = 0;
  int requests_ = 0;
  bool closed_ = false, shed_ = false;
  bool keep_alive_ = true, head_only_ = false;
  bool writing_ = false, finish_after_write_ = false;
  bool answering_ = false;  // counted by the service until the answer is out
  bool log_this_ = false;
  std::deque<std::string> pending_;
  std::string current_;
  std::shared_ptr<AnswerPipe> pipe_;
  std::unique_ptr<std::array<char, 16384>> discard_;
  size_t linger_left_ = 0;
  Clock::time_point start_;
  AccessLog::Line line_;
};

// Accepts connections and hands each to a session of its kind.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(net::io_context& ioc, tcp::acceptor acceptor, ssl::context* tls, Service& svc,
           Connections& conns)
      : ioc_(ioc),
        acceptor_(std::move(acceptor)),
        tls_(tls),
        svc_(svc),
        conns_(conns),
        retry_(acceptor_.get_executor()) {}

  void Accept() {
    acceptor_.async_accept(net::make_strand(ioc_),
                           [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
                             self->OnAccept(ec, std::move(socket));
                           });
  }

  void Stop() {
    net::post(acceptor_.get_executor(), [self = shared_from_this()] {
      self->stopped_ = true;
      beast::error_code ec;
      self->acceptor_.close(ec);
      self->retry_.cancel();
    });
  }

 private:
  void OnAccept(beast::error_code ec, tcp::socket socket) {
    if (stopped_ || ec == net::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors or memory for a moment: try again shortly, never in a busy loop.
      retry_.expires_after(std::chrono::milliseconds(100));
      retry_.async_wait([self = shared_from_this()](beast::error_code e) {
        if (!e && !self->stopped_) self->Accept();
      });
      return;
    }
    beast::error_code peer_ec;
    auto peer = socket.remote_endpoint(peer_ec);
    std::string client = peer_ec ? std::string("?") : peer.address().to_string();
    if (!conns_.Admit(client)) {
      socket.close(peer_ec);
    } else {
      socket.set_option(tcp::no_delay(true), peer_ec);
      if (tls_) {
        Launch(std::make_shared<Session<ssl::stream<beast::tcp_stream>>>(
            svc_, conns_, std::move(socket), tls_, client));
      } else {
        Launch(std::make_shared<Session<beast::tcp_stream>>(svc_, conns_, std::move(socket),
                                                            nullptr, client));
      }
    }
    Accept();
  }

  template <class S>
  void Launch(const std::shared_ptr<S>& s) {
    uint64_t id = conns_.Add(s);
    net::dispatch(s->executor(), [s, id] { s->Start(id); });
  }

  net::io_context& ioc_;
  tcp::acceptor acceptor_;
  ssl::context* tls_;
  Service& svc_;
  Connections& conns_;
  net::steady_timer retry_;
  bool stopped_ = false;
};

// Why the server cannot read a file it was given, or "": the file and the permission it
// lacks.
std::string ReadProblem(const std::string& what, const std::string& file) {
  return FileReadProblem(file, "the " + what);
}

// The TLS settings: TLS 1.2 with forward-secret AEAD suites only (ECDHE with AES-GCM or
// ChaCha20-Poly1305), and TLS 1.3; no renegotiation, no compression.
std::string SetUpTls(ssl::context& ctx, const ServerConfig& config) {
  for (const auto& [what, file] :
       {std::pair<std::string, std::string>{"certificate", config.cert_file},
        {"private key", config.key_file}}) {
    if (std::string why = ReadProblem(what, file); !why.empty()) return why;
  }
  SSL_CTX* native = ctx.native_handle();
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  SSL_CTX_set_options(native, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION |
                                  SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_SINGLE_ECDH_USE);
  SSL_CTX_set_mode(native, SSL_MODE_RELEASE_BUFFERS);
  SSL_CTX_set_cipher_list(native,
                          "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                          "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                          "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305");
  SSL_CTX_set_ciphersuites(native,
                           "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:"
                           "TLS_CHACHA20_POLY1305_SHA256");
  beast::error_code ec;
  ctx.use_certificate_chain_file(config.cert_file, ec);
  if (ec) return "cannot use the certificate " + config.cert_file + " (not a PEM certificate)";
  ctx.use_private_key_file(config.key_file, ssl::context::pem, ec);
  if (ec) return "cannot use the private key " + config.key_file + " (not a PEM private key)";
  if (SSL_CTX_check_private_key(native) != 1) {
    return "the private key " + config.key_file + " does not belong to the certificate " +
           config.cert_file;
  }
  return "";
}

// Makes room for the connections allowed, as far as the system's hard limit lets it.
int FitDescriptors(int wanted_connections, std::ostream& err) {
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return wanted_connections;
  const rlim_t needed = static_cast<rlim_t>(wanted_connections) + 256;
  if (rl.rlim_cur < needed) {
    rl.rlim_cur = std::min(needed, rl.rlim_max);
    setrlimit(RLIMIT_NOFILE, &rl);
    getrlimit(RLIMIT_NOFILE, &rl);
  }
  if (rl.rlim_cur < needed) {
    int fit = rl.rlim_cur > 512 ? static_cast<int>(rl.rlim_cur - 256) : 256;
    err << "orvpains: the system allows " << rl.rlim_cur << " open files: holding at most " << fit
        << " connections instead of " << wanted_connections << '\n';
    return fit;
  }
  return wanted_connections;
}

}  // namespace

int Serve(const ServerConfig& config, const std::string& library_dir, std::ostream& out,
          std::ostream& err) {
  return Serve(config, library_dir, out, err, ServeHooks{});
}

int Serve(const ServerConfig& config, const std::string& library_dir, std::ostream& out,
          std::ostream& err, const ServeHooks& hooks) {
  // The signals go to this thread, never to a worker in the middle of a call.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A client that goes away mid-answer must not end the process.
  signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<ssl::context> tls;
  if (!config.insecure_loopback) {
    tls = std::make_unique<ssl::context>(ssl::context::tls_server);
    if (std::string why = SetUpTls(*tls, config); !why.empty()) {
      err << "orvpains: " << why << '\n';
      return 1;
    }
  }
  // Made first and ended explicitly: the handlers it still holds at the end own sessions,
  // which refer to the service and the connections.
  auto ioc = std::make_unique<net::io_context>(kIoThreads);
  // The acceptor has a strand of its own: it accepts on one thread and is closed from another.
  std::optional<tcp::acceptor> acceptor(std::in_place, net::make_strand(*ioc));
  {
    beast::error_code ec;
    auto address = net::ip::make_address(config.host, ec);
    if (ec) {
      err << "orvpains: cannot listen on " << config.host << ":" << config.port
          << ": not an IP address\n";
      return 1;
    }
    tcp::endpoint endpoint(address, static_cast<unsigned short>(config.port));
    acceptor->open(endpoint.protocol(), ec);
    // SO_REUSEADDR lets a restarted server bind while old connections linger; it never lets
    // two servers listen on one port (no SO_REUSEPORT).
    if (!ec) acceptor->set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor->bind(endpoint, ec);
    if (!ec) acceptor->listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
      err << "orvpains: cannot listen on " << config.host << ":" << config.port << ": "
          << (ec == net::error::address_in_use ? std::string("address already in use")
                                               : ec.message())
          << '\n';
      return 1;
    }
  }
  const int port = acceptor->local_endpoint().port();
  EnsureRegistered(library_dir, err, err);
  // The registration read now serves until the server stops.
  try {
    orv::RegistrationStore::FreezeDefault();
  } catch (const std::exception& e) {
    err << "orvpains: " << e.what() << '\n';
    return 1;
  }
  std::unique_ptr<AccessLog> log;
  try {
    log = std::make_unique<AccessLog>(config.access_log, err);
  } catch (const std::exception& e) {
    err << "orvpains: " << e.what() << '\n';
    return 1;
  }
  const int max_connections = FitDescriptors(config.max_connections, err);
  // What the token cache finds when the file changes goes to the server's log at once.
  AccessLog* notes = log.get();
  Service service(config, hooks, *log, [notes](const std::string& what) { notes->Note(what); });
  Connections connections(max_connections, config.max_connections_per_client);
  auto listener =
      std::make_shared<Listener>(*ioc, std::move(*acceptor), tls.get(), service, connections);
  // The moved-from acceptor still holds the strand's executor: it goes before the context.
  acceptor.reset();
  listener->Accept();
  std::vector<std::thread> io;
  for (int i = 0; i < kIoThreads; ++i) io.emplace_back([&ioc] { ioc->run(); });

  const std::string url = std::string(config.insecure_loopback ? "http" : "https") + "://" +
                          config.host + ":" + std::to_string(port);
  out << "orvpains: serving on " << url << '\n' << std::flush;
  if (hooks.on_listening) hooks.on_listening(url);

  for (;;) {
    int sig = 0;
    if (sigwait(&signals, &sig) != 0) continue;
    if (sig == SIGHUP) {
      log->Note("SIGHUP: reading the token file " + config.tokens_file +
                " again: " + service.tokens.Reload());
      continue;
    }
    break;
  }
  log->Note("stopping: finishing the calls in flight");
  service.draining = true;
  if (!service.WaitAnswered(std::chrono::seconds(config.call_timeout_seconds))) {
    log->Note("calls still running after " + std::to_string(config.call_timeout_seconds) +
              " seconds are dropped");
  }
  listener->Stop();
  connections.CloseAll();
  connections.WaitEmpty(std::chrono::seconds(5));
  ioc->stop();
  for (auto& t : io) t.join();
  // The workers first: a call still running holds its session, whose end needs the
  // context (a worker still sending was let go when its connection closed).
  service.pool.Shutdown();
  listener.reset();
  ioc.reset();
  err << "orvpains: stopped\n";
  return 0;
}

}  // namespace orvhost::server
