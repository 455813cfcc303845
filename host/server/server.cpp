/*
 * Runs an HTTP server that takes a remote call as JSON, executes it on a worker thread and writes
 * back its result or its error. A connection thread checks the token, the body, the program id and
 * the data sources in that order, then queues a shared Job and sleeps until a worker marks it done
 * or the time limit passes. The pool's pending count bounds the admitted calls and also tells a
 * stopping server when it may close. Signals must be blocked before the first thread starts, and a
 * stop drains the calls before it closes the listener.
 */
#include "host/server/server.h"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "host/dsn.h"
#include "host/registration.h"
#include "host/server/protocol.h"
#include "host/server/tokens.h"
#include "platform/runtime/class_registry.h"
#include "platform/runtime/error.h"
#include "platform/runtime/registration_store.h"
#include "platform/runtime/text.h"
#include "platform/services/object_context.h"

namespace orvhost::server {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kJson = "application/json";
// Passed to StreamWireValue as its threshold: once the answer text exceeds 65536 bytes it goes to
// the socket at the next row or element.
constexpr size_t kFlushBytes = 64 * 1024;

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

// One call handed from the connection thread to a worker, and its outcome.
struct Job {
  CallRequest request;
  // Guards `done`. The worker fills in the outcome fields before it sets `done` under this mutex,
  // so a waiter that has seen `done` may read them without the lock.
  std::mutex mu;
  std::condition_variable done_cv;
  bool done = false;
  bool ok = false;
  orv::Variant result;
  orv::ErrorInfo error;
  bool internal = false;  // failed with something other than an automation error
  std::string byref;      // JSON members of the arguments the call changed, or ""
};

// The worker threads that run calls, and the count of calls admitted but not finished.
class CallPool {
 public:
  // The threads start in the constructor body, when the mutex, the queue and the counters they use
  // already exist.
  CallPool(int workers, int max_pending) : max_pending_(max_pending) {
    for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
  }
  ~CallPool() { Shutdown(); }

  // Queues the job; false when as many calls as allowed are already admitted.
  bool Submit(std::shared_ptr<Job> job) {
    std::lock_guard lock(mu_);
    // Pending counts both queued and running calls: with 4 workers and a limit of 10, 4 run, 6
    // wait and the 11th is refused.
    if (pending_ >= max_pending_ || stopping_) return false;
    ++pending_;
    queue_.push_back(std::move(job));
    cv_.notify_one();
    return true;
  }

  // Waits until no admitted call is left.
  void WaitIdle() {
    // Zero means that the calls have run; their answers may still be on the way out. New calls are
    // not held off here, which is why Drain raises its flag first.
    std::unique_lock lock(mu_);
    idle_cv_.wait(lock, [this] { return pending_ == 0; });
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
  static void Run(Job& job) {
    // A worker serves many calls in turn, so each starts with the error state cleared.
    orv::ClearErr();
    // The arguments' wire texts before the call; comparing them with the texts afterwards shows
    // which ones the member changed, without any help from the member.
    std::vector<std::string> before;
    for (const auto& v : job.request.args.values) {
      std::string s;
      AppendWireValue(s, v);
      before.push_back(std::move(s));
    }
    try {
      orv::ObjectRef object = orv::CreateObject(job.request.prog_id);
      {
        // The context covers just the invocation and is left, by return or by exception, before
        // the outcome is recorded.
        orv::ObjectContextScope scope(AttributeFor(job.request.prog_id));
        job.result = object->invoke(job.request.method, orv::InvokeKind::Method, job.request.args);
      }
      job.ok = true;
    } catch (const orv::ComError& e) {
      job.error = e.info();
    } catch (const std::exception& e) {
      // Makes HandleCall answer 500 instead of the 422 used for automation errors.
      job.internal = true;
      job.error = {orv::err::kDataAccess, kServerSource, e.what(), {}, 0};
    }
    if (!job.ok) return;
    // Arguments the member wrote back, by position (1-based) or name.
    const auto& args = job.request.args;
    // Values hold the positional arguments first, then the named ones. With 3 values and 1 name,
    // positional is 2: index 1 is reported as "2", and index 2 under names[0].
    size_t positional = args.values.size() - args.names.size();
    for (size_t i = 0; i < args.values.size() && i < before.size(); ++i) {
      std::string after;
      AppendWireValue(after, args.values[i]);
      // Changes are judged by wire form, so a new value that is written the same way is not
      // reported.
      if (after == before[i]) continue;
      if (!job.byref.empty()) job.byref += ',';
      WriteJsonString(job.byref,
                      i < positional ? std::to_string(i + 1) : args.names[i - positional]);
      job.byref += ':' + after;
    }
  }

  void Work() {
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // Reached with an empty queue only when stopping; while jobs remain, a stopping pool goes
        // on taking them.
        if (queue_.empty()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      Run(*job);
      // The place is given back before the answer can go out, so a caller that sends its
      // next call on the answer never finds its own last call still counted.
      {
        std::lock_guard lock(mu_);
        --pending_;
      }
      idle_cv_.notify_all();
      {
        // Set under the job's mutex, so the change cannot fall between the waiter's test and its
        // sleep and leave the wake-up unheard.
        std::lock_guard lock(job->mu);
        job->done = true;
      }
      job->done_cv.notify_all();
      job.reset();
    }
  }

  int max_pending_;
  std::mutex mu_;
  std::condition_variable cv_, idle_cv_;
  std::deque<std::shared_ptr<Job>> queue_;
  int pending_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The structured access log: one JSON object per line.
class AccessLog {
 public:
  // An empty path or "-" logs to the fallback stream. A file is opened for appending, so earlier
  // lines stay, and a failure to open it throws.
  AccessLog(const std::string& path, std::ostream& fallback) : out_(&fallback) {
    if (!path.empty() && path != "-") {
      file_.open(path, std::ios::app);
      if (!file_) throw std::runtime_error("cannot open the access log " + path);
      out_ = &file_;
    }
  }
  // The callers fill this by position, so reordering the fields would put values under the wrong
  // names without a compile error where the types match.
  struct Line {
    std::string client, token, prog_id, method, outcome;
    int status = 0;
    double ms = 0;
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
    s += ",\"status\":" + std::to_string(l.status) + ",\"duration_ms\":" + ms + ",\"outcome\":";
    WriteJsonString(s, l.outcome);
    s += "}\n";
    // The line is complete before the lock is taken, so the lock covers just the write and lines
    // from different threads do not mix.
    std::lock_guard lock(mu_);
    *out_ << s << std::flush;
  }
  void Note(const std::string& text) {
    std::lock_guard lock(mu_);
    // Plain text goes out only when the log shares the fallback stream; a log file keeps to one
    // JSON object per line.
    if (out_ != &file_) *out_ << text << std::flush;
  }

 private:
  std::mutex mu_;
  std::ofstream file_;
  std::ostream* out_;
};

void SetError(httplib::Response& res, int status, int32_t number, const std::string& description) {
  res.status = status;
  res.set_content(ErrorBody({number, kServerSource, description, {}, 0}), kJson);
}

// The cast shows negative numbers in their usual form: -2147024891 becomes 0x80070005.
std::string Hex32(int32_t n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<uint32_t>(n));
  return buf;
}

// The handlers run on the library's connection threads and the calls on the pool's workers. The
// configuration and the log are held by reference and must outlive this object.
class Service {
 public:
  Service(const ServerConfig& config, AccessLog& log)
      : config_(config),
        log_(log),
        tokens_(config.tokens_file),
        pool_(config.workers, config.max_concurrent_calls) {}

  void Install(httplib::Server& http) {
    http.set_payload_max_length(config_.max_body_bytes);
    http.set_keep_alive_max_count(100);
    // An answer goes out in several small writes (chunks); without this, each waits for the
    // peer's delayed acknowledgement.
    http.set_tcp_nodelay(true);
    http.set_read_timeout(30, 0);
    http.set_write_timeout(30, 0);
    // A body beyond the limit is read and dropped by the library, which answers 413 (the
    // error handler below gives it its JSON body), so the caller sees the answer instead of
    // a connection closed while it still sends.
    http.Post("/v1/call", [this](const httplib::Request& req, httplib::Response& res) {
      HandleCall(req, res);
    });
    http.Get("/v1/health", [this](const httplib::Request&, httplib::Response& res) {
      // Answers 503 as soon as draining begins, while the listener is still open, so whoever polls
      // this can turn to another server.
      if (draining_) {
        res.status = 503;
        res.set_content("{\"status\":\"stopping\"}", kJson);
      } else {
        res.set_content("{\"status\":\"ok\"}", kJson);
      }
    });
    // The library calls this for error statuses, including those HandleCall has set itself.
    http.set_error_handler(httplib::Server::HandlerWithResponse(
        [this](const httplib::Request& req, httplib::Response& res) {
          if (res.status == 413) {
            // Refused by the library before the call was read: logged here.
            log_.Write({req.remote_addr, "", "", "", "refused: body too large", 413, 0});
          }
          // A body is already there when SetError or HandleCall wrote the refusal; it must not be
          // replaced by the general text.
          if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
          std::string what = res.status == 404 ? "no such resource (POST /v1/call, GET /v1/health)"
                             : res.status == 405 ? "method not allowed"
                             : res.status == 413
                                 ? "the request body is too large (at most " +
                                       std::to_string(config_.max_body_bytes) + " bytes)"
                                 : "the request failed";
          res.set_content(ErrorBody({res.status == 413 ? kInvalidRequest : orv::err::kDataAccess,
                                     kServerSource,
                                     what,
                                     {},
                                     0}),
                          kJson);
          return httplib::Server::HandlerResponse::Handled;
        }));
    http.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
          // The caller gets a fixed text; the exception's own message is not passed on.
          SetError(res, 500, orv::err::kDataAccess, "the server failed to handle the request");
        });
  }

  // The flag goes up before the wait; otherwise a steady stream of new calls could keep the
  // pending count above zero.
  void Drain() {
    draining_ = true;
    pool_.WaitIdle();
  }
  void Shutdown() { pool_.Shutdown(); }

 private:
  std::optional<TokenEntry> Authenticate(const httplib::Request& req) {
    const std::string& auth = req.get_header_value("Authorization");
    constexpr std::string_view kBearer = "Bearer ";
    // A missing header reads as an empty text and fails here, as does "Bearer " with nothing after
    // it. The scheme matches in any case mix: "bearer abc" looks up "abc".
    if (auth.size() <= kBearer.size() ||
        !orv::EqualsNoCase(std::string_view(auth).substr(0, kBearer.size()), kBearer)) {
      return std::nullopt;
    }
    return tokens_.Find(orv::TrimSpaces(std::string_view(auth).substr(kBearer.size())));
  }

  // The token is checked before the body is parsed, and a place in the pool is taken last, so a
  // refused request never occupies one.
  void HandleCall(const httplib::Request& req, httplib::Response& res) {
    Clock::time_point start = Clock::now();
    AccessLog::Line line{req.remote_addr, "", "", "", "", 0, 0};
    // Writes the log line for each return path. It captures `line` by reference, so a refusal
    // shows whatever was known by then, such as the token name but no method.
    auto finish = [&](int status, std::string outcome) {
      line.status = status;
      line.outcome = std::move(outcome);
      line.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      log_.Write(line);
    };
    std::optional<TokenEntry> token = Authenticate(req);
    if (!token) {
      res.set_header("WWW-Authenticate", "Bearer");
      SetError(res, 401, kAccessDenied,
               "a valid bearer token is required (Authorization: Bearer ...)");
      return finish(401, "refused: no valid token");
    }
    line.token = token->name;
    // Shared with the worker, because after a timeout this handler returns while the worker may
    // still be using the job.
    auto job = std::make_shared<Job>();
    try {
      job->request = ReadCallRequest(req.body);
    } catch (const RequestError& e) {
      SetError(res, e.status, kInvalidRequest, e.description);
      return finish(e.status, "refused: malformed request");
    }
    CallRequest& call = job->request;
    line.prog_id = call.prog_id;
    line.method = call.method;
    if (!MayCall(*token, call.prog_id)) {
      SetError(res, 403, kAccessDenied,
               "the token " + token->name + " may not call " + call.prog_id);
      return finish(403, "refused: program id not allowed");
    }
    std::vector<std::string> secrets;
    // Also collects the secrets found in the arguments, which the error path below needs for
    // scrubbing.
    if (std::string why = CheckSources(call, secrets); !why.empty()) {
      SetError(res, 403, kAccessDenied, why);
      return finish(403, "refused: data source not allowed");
    }
    if (draining_) {
      SetError(res, 503, kServerBusy, "the server is stopping; call another one");
      return finish(503, "refused: stopping");
    }
    if (!pool_.Submit(job)) {
      res.set_header("Retry-After", "1");
      SetError(res, 503, kServerBusy,
               "the server is busy (" + std::to_string(config_.max_concurrent_calls) +
                   " calls at once); call again later");
      return finish(503, "refused: busy");
    }
    {
      std::unique_lock lock(job->mu);
      // The time spent waiting in the queue counts towards the limit. The predicate covers a job
      // finished before the wait begins as well as spurious wake-ups.
      bool done = job->done_cv.wait_for(lock, std::chrono::seconds(config_.call_timeout_seconds),
                                        [&] { return job->done; });
      if (!done) {
        lock.unlock();
        // The call itself is not cancelled: it runs on, keeps its place in the pending count until
        // it ends, and its outcome is dropped.
        SetError(res, 504, kCallTimedOut,
                 "the call did not finish within " + std::to_string(config_.call_timeout_seconds) +
                     " seconds");
        return finish(504, "timeout");
      }
    }
    if (!job->ok) {
      orv::ErrorInfo info = job->error;
      // An error text may quote the connection string it was given, so the secrets are removed
      // before it leaves the server.
      info.source = ScrubSecrets(info.source, secrets);
      info.description = ScrubSecrets(info.description, secrets);
      res.status = job->internal ? 500 : 422;
      res.set_content(ErrorBody(info), kJson);
      return finish(res.status, "error " + Hex32(info.number));
    }
    res.status = 200;
    // Moved into shared pointers because the provider below runs after this handler has returned,
    // and a std::function must be copyable.
    auto result = std::make_shared<orv::Variant>(std::move(job->result));
    auto byref = std::make_shared<std::string>(std::move(job->byref));
    job.reset();
    // The answer is written in pieces as it is made; a large recordset is never copied
    // whole into a second buffer.
    res.set_chunked_content_provider(kJson, [result, byref](size_t, httplib::DataSink& sink) {
      // One invocation writes the whole answer, so the offset is not needed. A result of 5 with a
      // changed second argument gives {"result":5,"byref":{"2":7}}.
      std::string buf = "{\"result\":";
      size_t not_utf8 = 0;
      auto flush = [&sink](std::string& b) {
        bool ok = sink.write(b.data(), b.size());
        b.clear();
        return ok;
      };
      // False makes the library drop the connection; the status 200 has already gone out, so the
      // client sees a body that ends early.
      if (!StreamWireValue(buf, *result, flush, kFlushBytes, &not_utf8)) return false;
      if (!byref->empty()) buf += ",\"byref\":{" + *byref + "}";
      if (not_utf8) buf += ",\"not_utf8\":" + std::to_string(not_utf8);
      buf += "}";
      if (!flush(buf)) return false;
      sink.done();
      return true;
    });
    // Logged before the body is sent, so the duration covers the call but not the transfer.
    finish(200, "ok");
  }

  // Checks the data sources named by the call's arguments; collects their secrets.
  std::string CheckSources(const CallRequest& call, std::vector<std::string>& secrets) {
    const auto& args = call.args;
    size_t positional = args.values.size() - args.names.size();
    bool component = IsComponentProgId(call.prog_id);
    bool dsn_seen = false;
    for (size_t i = 0; i < args.values.size(); ++i) {
      const orv::Variant& v = args.values[i];
      // Only strings can name a data source; other values pass unchecked.
      if (v.type() != orv::VarType::String) continue;
      std::string text = v.to_string();
      for (auto& s : DsnSecrets(text)) secrets.push_back(std::move(s));
      // For a component the connection string is the first positional argument or the one named
      // sDsn in any case mix. Other strings are still checked, just not as a connection string.
      bool is_dsn =
          component && ((i == 0 && positional > 0) ||
                        (i >= positional && orv::EqualsNoCase(args.names[i - positional], "sDsn")));
      dsn_seen = dsn_seen || is_dsn;
      std::string why = CheckDataSources(text, config_.allowed, is_dsn);
      if (!why.empty()) return why;
    }
    // A number in first place does not count as the connection string, so such a call is refused
    // unless sDsn is also given by name.
    if (component && !dsn_seen) {
      return "a call of " + call.prog_id + " needs the connection property string (sDsn) first";
    }
    return "";
  }

  const ServerConfig& config_;
  AccessLog& log_;
  TokenCache tokens_;
  CallPool pool_;
  // Atomic because the signal thread sets it while connection threads read it.
  std::atomic<bool> draining_{false};
};

}  // namespace

int Serve(const ServerConfig& config, const std::string& library_dir, std::ostream& out,
          std::ostream& err) {
  // The stop signals go to one thread of ours, never to a worker in the middle of a call.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  // New threads inherit this mask, so it must be set before the pool, the connection threads and
  // the signal thread exist. sigwait also needs the signals blocked.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A client that goes away mid-answer must not end the process.
  signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<httplib::Server> http;
  if (config.insecure_loopback) {
    http = std::make_unique<httplib::Server>();
  } else {
    auto tls =
        std::make_unique<httplib::SSLServer>(config.cert_file.c_str(), config.key_file.c_str());
    if (!tls->is_valid()) {
      err << "orvpains: cannot use the certificate " << config.cert_file << " and key "
          << config.key_file << " (unreadable, not PEM, or not a pair)\n";
      return 1;
    }
    http = std::move(tls);
  }
  // Done before the port is bound, so no call can arrive ahead of it.
  EnsureRegistered(library_dir, err, err);
  AccessLog log(config.access_log, err);
  Service service(config, log);
  // A connection thread sleeps for the whole of its call. The 8 extra ones leave room for health
  // checks and refusals when every place is taken: a limit of 16 gives 24 threads.
  size_t connection_threads = static_cast<size_t>(config.max_concurrent_calls) + 8;
  http->new_task_queue = [connection_threads] {
    // The library takes ownership of the pool and deletes it.
    return new httplib::ThreadPool(connection_threads);
  };
  service.Install(*http);
  int port = config.port;
  // Port 0 lets the system choose a free port, and the one chosen is printed below.
  if (port == 0) {
    port = http->bind_to_any_port(config.host);
  } else if (!http->bind_to_port(config.host, port)) {
    port = -1;
  }
  if (port <= 0) {
    err << "orvpains: cannot listen on " << config.host << ":" << config.port << '\n';
    return 1;
  }
  out << "orvpains: serving on " << (config.insecure_loopback ? "http" : "https") << "://"
      << config.host << ":" << port << '\n'
      << std::flush;

  std::atomic<bool> stopped_by_signal{false};
  std::thread signals([&] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    stopped_by_signal = true;
    log.Note("orvpains: stopping: finishing the calls in flight\n");
    // Drain comes before stop, so calls in flight can finish while the open listener answers new
    // ones with 503.
    service.Drain();
    http->stop();
  });
  // Blocks this thread until the server stops.
  bool ok = http->listen_after_bind();
  // If listening ended without a signal, the signal thread is still in sigwait and the join would
  // never return; this wakes it.
  if (!stopped_by_signal) pthread_kill(signals.native_handle(), SIGTERM);
  signals.join();
  // Comes after the join, when the signal thread no longer uses the service.
  service.Shutdown();
  if (!ok && !stopped_by_signal) {
    err << "orvpains: the server stopped listening unexpectedly\n";
    return 1;
  }
  err << "orvpains: stopped\n";
  return 0;
}

}  // namespace orvhost::server
