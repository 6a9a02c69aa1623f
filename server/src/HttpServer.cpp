#include "HttpServer.h"

#include <cerrno>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <linux/sockios.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "HttpParse.h"
#include "WebFolder.h"

namespace research {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxHeadBytes = 16 * 1024;
constexpr auto kScanEvery = std::chrono::milliseconds(50);
constexpr auto kDrainFor = std::chrono::seconds(2);
// A reply whose client's window is open but that does not move (a crowded link) is given this
// many request deadlines before it is cut.
constexpr int kLinkStallFactor = 6;

// Bodies at least this large are kept once however many clients are sent them at a time.
constexpr std::size_t kShareFrom = 16 * 1024;

// The status line and headers of a reply; the body goes beside them.
std::string SerialiseHead(const Response& r, bool keepAlive) {
  std::string contentType = "text/plain";
  std::string extra;
  for (const auto& [name, value] : r.headers) {
    if (name == "Content-Type") {
      contentType = value;
    } else {
      extra += name + ": " + value + "\r\n";
    }
  }
  std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " +
                    std::string(ReasonPhrase(r.status)) + "\r\nContent-Type: " + contentType +
                    "\r\nContent-Length: " + std::to_string(r.body.size()) + "\r\n" + extra +
                    (keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n");
  return out;
}

std::string ErrorBytes(int status, std::string_view message) {
  const Response r = ErrorReply(status, message);
  return SerialiseHead(r, false) + r.body;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The name in a Host header (or in an Origin after its scheme), without port, brackets or a
// final dot, in lower case; empty when it is not a host name with an optional port.
std::string HostName(std::string_view host) {
  std::string_view name = host;
  std::string_view port;
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return {};
    name = host.substr(1, close - 1);
    const std::string_view rest = host.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return {};
      port = rest.substr(1);
      if (port.empty()) return {};
    }
  } else if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
    name = host.substr(0, colon);
    port = host.substr(colon + 1);
    if (port.empty()) return {};
  }
  if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return {};
  if (name.ends_with('.')) name.remove_suffix(1);
  if (name.empty()) return {};
  return Lower(name);
}

std::string AddressText(const sockaddr_storage& sa) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (sa.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(sa).sin_addr, text, sizeof text);
  } else if (sa.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(sa).sin6_addr, text, sizeof text);
  }
  return text;
}

}  // namespace

std::string LogSafe(std::string_view text) {
  constexpr std::size_t kMax = 200;
  std::string out;
  for (char c : text.substr(0, kMax)) {
    const auto u = static_cast<unsigned char>(c);
    out.push_back(u >= 0x20 && u < 0x7F ? c : '?');
  }
  if (text.size() > kMax) out += "...";
  return out;
}

struct HttpServer::Impl {
  struct Conn {
    int fd = -1;
    uint64_t id = 0;
    std::string peer;
    // Draining: the reply is out and our side shut; what the client still sends is read and
    // dropped until it closes or the deadline, so that closing does not reset the connection
    // before the client has read the reply.
    enum class State { Reading, Working, Writing, Draining } state = State::Reading;
    std::string local;  // our address the client reached
    std::string in;
    // The reply on its way: its head, then its body, which may be shared with other replies.
    std::string out;
    std::shared_ptr<const std::string> body;
    std::size_t outPos = 0;
    // The last reply, for the log when it is cut: "METHOD PATH STATUS", its size, and how much of
    // it went into the socket.
    std::string replying;
    std::size_t replyBytes = 0;
    std::size_t handed = 0;
    // Reading: the whole request must be in by then. Writing: the client must have read some
    // of the reply by then; each piece it takes moves the deadline on.
    Clock::time_point deadline;
    Clock::time_point waitingSince;  // Reading: when the connection began waiting for a request
    int queued = 0;  // bytes in the socket's send queue when last looked at
    Clock::time_point movedAt;  // when the client last took some of a reply
    // Kept once the head is parsed and the body is still coming, so that the head is not parsed
    // again on each read.
    std::optional<HeadParse> head;
    bool continueSent = false;
    bool closeAfterWrite = false;
    bool peerGone = false;    // seen hung up while its request was with a worker
    bool readClosed = false;  // the client sent all it will send
  };
  struct Job {
    int fd;
    uint64_t id;
    Request request;
    bool keepAlive;
    bool headOnly;
    bool gzipAccepted = false;
    std::string ifNoneMatch;  // the validator a browser holds for a file of the web folder
    std::string local;
    std::optional<std::string> host, origin, fetchSite;
  };
  struct Done {
    int fd;
    uint64_t id;
    std::string head;
    std::shared_ptr<const std::string> body;
    bool close;
    std::string replying;
  };

  Impl(RequestHandler& h, Log l, Limits lim) : handler(h), log(std::move(l)), limits(lim) {}

  RequestHandler& handler;
  Log log;
  Limits limits;
  std::unique_ptr<WebFolder> web;  // set before Run, read by the workers
  std::string bindAddress;         // set by Bind
  int listenFd = -1;
  int epollFd = -1;
  int wakeFd = -1;

  std::atomic<bool> stop{false};
  std::atomic<bool> running{false};
  std::mutex runMutex;  // Run's set-up and tear-down against Stop

  // I/O thread only.
  std::unordered_map<int, std::unique_ptr<Conn>> conns;
  std::map<std::string, int> perAddress;
  uint64_t nextId = 1;

  // Between the I/O thread and the workers.
  std::mutex jobMutex;
  std::condition_variable jobReady;
  std::deque<Job> jobs;
  bool workersStop = false;
  std::mutex doneMutex;
  std::vector<Done> done;
  std::vector<std::thread> workers;

  // Large bodies being sent, each kept once: by a hash of their bytes.
  std::mutex sharedMutex;
  std::unordered_multimap<std::size_t, std::weak_ptr<const std::string>> sharedBodies;

  std::shared_ptr<const std::string> ShareBody(std::string body) {
    if (body.size() < kShareFrom) return std::make_shared<const std::string>(std::move(body));
    const std::size_t key = std::hash<std::string_view>{}(body);
    std::lock_guard lock(sharedMutex);
    const auto [first, last] = sharedBodies.equal_range(key);
    for (auto it = first; it != last; ++it) {
      if (auto kept = it->second.lock(); kept && *kept == body) return kept;
    }
    if (sharedBodies.size() >= 64) {
      std::erase_if(sharedBodies, [](const auto& entry) { return entry.second.expired(); });
    }
    auto kept = std::make_shared<const std::string>(std::move(body));
    sharedBodies.emplace(key, kept);
    return kept;
  }

  // Whether `host` (a Host header) names this server: the address the client reached, the
  // bound address, a loopback name, or a name given with --host. Any other name may be a
  // foreign one that was pointed at this address (DNS rebinding).
  bool KnownHost(std::string_view host, const std::string& local) const {
    const std::string name = HostName(host);
    if (name.empty()) return false;
    if (name == "localhost" || name == "127.0.0.1" || name == "::1") return true;
    if (name == Lower(local) || (!bindAddress.empty() && name == Lower(bindAddress))) return true;
    // An IPv4 client of a socket bound to "::" reaches the address ::ffff:a.b.c.d.
    if (local.starts_with("::ffff:") && name == local.substr(7)) return true;
    return std::any_of(limits.hosts.begin(), limits.hosts.end(),
                       [&](const std::string& h) { return HostName(h) == name; });
  }

  // The refusal of a request that another site makes a browser send, or that names a host
  // this server is not; nothing when it may go on.
  std::optional<Response> Refusal(const Job& job) const {
    if (job.host && !KnownHost(*job.host, job.local)) {
      return ErrorReply(421, "this server does not answer for that host name");
    }
    const std::string& m = job.request.method;
    if (m == "GET" || m == "HEAD" || m == "OPTIONS") return std::nullopt;
    // Browsers say where a request comes from; the game itself sends neither header. Where
    // both come, Sec-Fetch-Site decides: a page that sends no referrer gives Origin "null"
    // even for its own forms.
    if (job.fetchSite) {
      const std::string site = Lower(*job.fetchSite);
      if (site != "same-origin" && site != "none") return ErrorReply(403, "request from another site refused");
    } else if (job.origin) {
      const std::string origin = Lower(*job.origin);
      const std::string host = job.host ? Lower(*job.host) : "";
      if (host.empty() || (origin != "http://" + host && origin != "https://" + host)) {
        return ErrorReply(403, "request from another site refused");
      }
    }
    return std::nullopt;
  }

  // The eventfd adds up writes until it is read, so several wakes may end in a single TakeDone;
  // that is why TakeDone takes the whole list.
  void Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wakeFd, &one, sizeof one);
  }

  void Watch(Conn& c, uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = c.fd;
    epoll_ctl(epollFd, EPOLL_CTL_MOD, c.fd, &ev);
  }

  // Destroys the Conn, so references to it are dead afterwards and callers must not touch it
  // again. An fd that is not in conns is left alone.
  void Close(int fd) {
    auto it = conns.find(fd);
    if (it == conns.end()) return;
    epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
    close(fd);
    auto pa = perAddress.find(it->second->peer);
    if (pa != perAddress.end() && --pa->second <= 0) perAddress.erase(pa);
    conns.erase(it);
  }

  // Best effort, for a connection about to be closed.
  static void SendAndForget(int fd, const std::string& bytes) {
    [[maybe_unused]] const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }

  void Accept() {
    while (true) {
      sockaddr_storage sa{};
      socklen_t len = sizeof sa;
      const int fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&sa), &len,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;  // EAGAIN, or out of descriptors: try at the next event
      const std::string peer = AddressText(sa);
      const bool allFull = static_cast<int>(conns.size()) >= limits.maxConnections;
      const bool addressFull = limits.maxPerAddress > 0 && perAddress[peer] >= limits.maxPerAddress;
      if (perAddress[peer] == 0) perAddress.erase(peer);
      // When full, the connection that has waited longest for a request makes room: one client
      // holding many connections open (slowly, or idle) cannot keep out the others behind the
      // same address, as a school's tablets behind one router are.
      if ((allFull || addressFull) && !CloseLongestWaiting(addressFull ? &peer : nullptr)) {
        SendAndForget(fd, ErrorBytes(503, "too many connections from this address"));
        close(fd);
        if (log) log("refused a connection: too many open from one address or in all");
        continue;
      }
      const int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      auto c = std::make_unique<Conn>();
      c->fd = fd;
      c->id = nextId++;
      c->peer = peer;
      sockaddr_storage own{};
      socklen_t ownLen = sizeof own;
      if (getsockname(fd, reinterpret_cast<sockaddr*>(&own), &ownLen) == 0) c->local = AddressText(own);
      c->waitingSince = Clock::now();
      c->deadline = c->waitingSince + limits.requestTimeout;
      epoll_event ev{};
      ev.events = EPOLLIN | EPOLLRDHUP;
      ev.data.fd = fd;
      if (epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev) != 0) {
        close(fd);
        continue;
      }
      ++perAddress[peer];
      conns.emplace(fd, std::move(c));
    }
  }

  // Closes the connection, from `peer` or from anyone, that has waited longest for a request
  // to come in; false when none is waiting.
  bool CloseLongestWaiting(const std::string* peer) {
    Conn* oldest = nullptr;
    for (const auto& [fd, c] : conns) {
      if (c->state != Conn::State::Reading || (peer && c->peer != *peer)) continue;
      if (!oldest || c->waitingSince < oldest->waitingSince) oldest = c.get();
    }
    if (!oldest) return false;
    if (log) log("closed the connection waiting longest for a request: too many open");
    if (!oldest->in.empty()) SendAndForget(oldest->fd, ErrorBytes(408, "request not complete in time"));
    Close(oldest->fd);
    return true;
  }

  void StartWrite(Conn& c, std::string head, bool closeAfter,
                  std::shared_ptr<const std::string> body = nullptr, std::string replying = {}) {
    c.state = Conn::State::Writing;
    c.out = std::move(head);
    c.body = std::move(body);
    c.replying = std::move(replying);
    c.replyBytes = c.out.size() + (c.body ? c.body->size() : 0);
    c.handed = 0;
    c.outPos = 0;
    c.closeAfterWrite = closeAfter;
    c.deadline = Clock::now() + limits.requestTimeout;
    Write(c);
  }

  std::size_t ReplySize(const Conn& c) const { return c.out.size() + (c.body ? c.body->size() : 0); }

  // Bytes sent but not yet taken by the client; the socket's buffer can hold megabytes, so the
  // client reads on long after the last send that went through.
  static int Queued(int fd) {
    int n = 0;
    return ioctl(fd, SIOCOUTQ, &n) == 0 ? n : 0;
  }

  // Whether the client's window is open, so what waits is held up by the link (a crowded or
  // lossy one), not by a client that reads nothing: to that one the system sends window probes.
  static bool WindowOpen(int fd) {
    tcp_info info{};
    socklen_t len = sizeof info;
    return getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 && info.tcpi_probes == 0;
  }

  void LogCut(const Conn& c, std::string_view why) {
    if (log && !c.replying.empty()) {
      const std::size_t taken = c.handed - std::min<std::size_t>(c.handed, static_cast<std::size_t>(Queued(c.fd)));
      log("reply cut: " + c.replying + " after " + std::to_string(taken) + " of " +
          std::to_string(c.replyBytes) + " bytes (" + std::string(why) + ")");
    }
  }

  // Returns false when the connection was closed.
  bool Write(Conn& c) {
    bool moved = false;
    while (c.outPos < ReplySize(c)) {
      // The head and the body leave together where the socket takes them.
      iovec parts[2];
      int count = 0;
      if (c.outPos < c.out.size()) {
        parts[count++] = {c.out.data() + c.outPos, c.out.size() - c.outPos};
        if (c.body && !c.body->empty()) parts[count++] = {const_cast<char*>(c.body->data()), c.body->size()};
      } else {
        const std::size_t at = c.outPos - c.out.size();
        parts[count++] = {const_cast<char*>(c.body->data()) + at, c.body->size() - at};
      }
      msghdr msg{};
      msg.msg_iov = parts;
      msg.msg_iovlen = static_cast<std::size_t>(count);
      const ssize_t n = sendmsg(c.fd, &msg, MSG_NOSIGNAL);
      if (n > 0) {
        c.outPos += static_cast<std::size_t>(n);
        c.handed = c.outPos;
        c.movedAt = Clock::now();
        moved = true;
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // A reply that moves goes on, however slow the link; one the client stops reading ends.
        if (moved) c.deadline = Clock::now() + limits.requestTimeout;
        c.queued = Queued(c.fd);
        Watch(c, EPOLLOUT | EPOLLRDHUP);
        return true;
      }
      if (n < 0 && errno == EINTR) continue;
      LogCut(c, "the client went away");
      Close(c.fd);
      return false;
    }
    // The end of the reply may still wait in the socket for a slow client: the connection is
    // not closed under it while the client keeps taking it (see Expire).
    c.body.reset();
    c.queued = Queued(c.fd);
    if (c.closeAfterWrite) {
      shutdown(c.fd, SHUT_WR);
      c.state = Conn::State::Draining;
      c.in.clear();
      c.deadline = Clock::now() + std::min<Clock::duration>(limits.requestTimeout, kDrainFor);
      Watch(c, EPOLLIN | EPOLLRDHUP);
      return false;
    }
    c.out.clear();
    c.outPos = 0;
    c.state = Conn::State::Reading;
    c.head.reset();
    c.continueSent = false;
    c.waitingSince = Clock::now();
    c.deadline = c.waitingSince + limits.requestTimeout;
    Watch(c, EPOLLIN | EPOLLRDHUP);
    if (!c.in.empty()) return Parse(c);  // a request sent right behind the last one
    return true;
  }

  void Drain(Conn& c) {
    char buf[16384];
    while (true) {
      const ssize_t n = recv(c.fd, buf, sizeof buf, 0);
      if (n > 0) continue;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      Close(c.fd);  // the client closed too, or the connection broke
      return;
    }
  }

  // Reads what arrived; returns false when the connection was closed.
  bool Read(Conn& c) {
    char buf[16384];
    while (true) {
      const ssize_t n = recv(c.fd, buf, sizeof buf, 0);
      if (n > 0) {
        c.in.append(buf, static_cast<std::size_t>(n));
        // Above 147456 bytes (16384 + 131072) Parse is sure to get on: either a whole request
        // within both bounds is there, or the head is refused. What is left in the socket is
        // reported again later, as epoll is level-triggered here.
        if (c.in.size() > kMaxHeadBytes + kMaxBodyBytes) break;
        continue;
      }
      if (n == 0) {
        c.readClosed = true;  // what it sent may still hold a whole request
        break;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      if (errno == EINTR) continue;
      Close(c.fd);
      return false;
    }
    if (!Parse(c)) return false;
    if (c.readClosed && c.state == Conn::State::Reading) {
      Close(c.fd);
      return false;
    }
    return true;
  }

  bool Parse(Conn& c) {
    if (!c.head) {
      HeadParse p = ParseHead(c.in, kMaxHeadBytes, kMaxBodyBytes);
      if (p.status == HeadParse::Status::Incomplete) return true;
      if (p.status == HeadParse::Status::Bad) {
        if (log) log("- - " + std::to_string(p.errorStatus) + " (" + p.error + ")");
        c.in.clear();
        StartWrite(c, ErrorBytes(p.errorStatus, p.error), true);
        return false;
      }
      c.head = std::move(p);
    }
    const HttpHead& h = c.head->head;
    const std::size_t total = c.head->headBytes + h.contentLength;
    if (c.in.size() < total) {
      if (h.expectContinue && !c.continueSent) {
        SendAndForget(c.fd, "HTTP/1.1 100 Continue\r\n\r\n");
        c.continueSent = true;
      }
      return true;
    }
    Job job;
    job.fd = c.fd;
    job.id = c.id;
    job.request.method = h.method;
    job.request.path = h.path;
    if (const std::string* v = h.Header("content-type")) job.request.contentType = *v;
    if (const std::string* v = h.Header("authorization")) job.request.authorization = *v;
    if (const std::string* v = h.Header("idempotency-key")) job.request.idempotencyKey = *v;
    if (const std::string* v = h.Header("cookie")) job.request.cookie = *v;
    if (const std::string* v = h.Header("x-zorvik-class")) job.request.classCode = *v;
    job.request.query = h.query;
    job.request.peer = c.peer;
    job.request.body = c.in.substr(c.head->headBytes, h.contentLength);
    job.local = c.local;
    if (const std::string* v = h.Header("host")) job.host = *v;
    if (const std::string* v = h.Header("origin")) job.origin = *v;
    if (const std::string* v = h.Header("sec-fetch-site")) job.fetchSite = *v;
    job.keepAlive = h.keepAlive && !c.readClosed;
    job.headOnly = h.method == "HEAD";
    if (const std::string* v = h.Header("accept-encoding")) job.gzipAccepted = v->find("gzip") != std::string::npos;
    if (const std::string* v = h.Header("if-none-match")) job.ifNoneMatch = *v;
    c.in.erase(0, total);
    c.head.reset();
    c.state = Conn::State::Working;
    Watch(c, 0);  // nothing read while a worker has the request
    {
      std::lock_guard lock(jobMutex);
      jobs.push_back(std::move(job));
    }
    jobReady.notify_one();
    return true;
  }

  void WorkerLoop() {
    while (true) {
      Job job;
      {
        std::unique_lock lock(jobMutex);
        jobReady.wait(lock, [&] { return workersStop || !jobs.empty(); });
        if (jobs.empty()) return;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      Response r;
      try {
        if (std::optional<Response> refused = Refusal(job)) {
          r = std::move(*refused);
        } else {
          std::optional<Response> file;
          if (web) file = web->Serve(job.request.method, job.request.path, job.gzipAccepted, job.ifNoneMatch);
          r = file ? std::move(*file) : handler.Handle(job.request);
        }
      } catch (const std::exception&) {
        r = ErrorReply(500, "internal error");
      }
      std::string replying = LogSafe(job.request.method) + " " + LogSafe(job.request.path) + " " +
                             std::to_string(r.status);
      if (log) log(replying);
      std::string head = SerialiseHead(r, job.keepAlive);
      std::shared_ptr<const std::string> body;
      if (!job.headOnly && !r.body.empty()) body = ShareBody(std::move(r.body));
      Done d{job.fd, job.id, std::move(head), std::move(body), !job.keepAlive, std::move(replying)};
      {
        std::lock_guard lock(doneMutex);
        done.push_back(std::move(d));
      }
      Wake();
    }
  }

  void TakeDone() {
    uint64_t n;
    [[maybe_unused]] const ssize_t got = read(wakeFd, &n, sizeof n);
    std::vector<Done> finished;
    {
      std::lock_guard lock(doneMutex);
      finished.swap(done);
    }
    for (Done& d : finished) {
      auto it = conns.find(d.fd);
      if (it == conns.end() || it->second->id != d.id) continue;
      Conn& c = *it->second;
      if (c.peerGone) {
        Close(c.fd);
        continue;
      }
      StartWrite(c, std::move(d.head), d.close, std::move(d.body), std::move(d.replying));
    }
  }

  void Expire() {
    const Clock::time_point now = Clock::now();
    std::vector<int> late;
    for (const auto& [fd, c] : conns) {
      if (c->state == Conn::State::Working || now < c->deadline) continue;
      // A client still taking a reply, however slowly, has its time again; so has one whose
      // link holds it up for a while (the system sends again what was lost).
      if (const int queued = Queued(fd); queued > 0) {
        const bool moved = queued < c->queued;
        if (moved) c->movedAt = now;
        if (moved || (WindowOpen(fd) && now - c->movedAt < kLinkStallFactor * limits.requestTimeout)) {
          c->queued = queued;
          c->deadline = now + limits.requestTimeout;
          continue;
        }
      }
      late.push_back(fd);
    }
    for (int fd : late) {
      const auto it = conns.find(fd);
      if (it == conns.end()) continue;
      Conn& c = *it->second;
      if (c.state == Conn::State::Reading && !c.in.empty()) {
        // Part of a request came: say why, shut our side at once, then let it go.
        if (log) log("- - 408 (request not complete in time)");
        c.in.clear();
        StartWrite(c, ErrorBytes(408, "request not complete in time"), true);
        continue;
      }
      if (c.state == Conn::State::Writing || Queued(fd) > 0) {
        LogCut(c, "the client read nothing for a while");
        // What still waits in the socket is dropped with it, not sent on after the close.
        const linger drop{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &drop, sizeof drop);
      }
      Close(fd);
    }
  }

  bool Loop() {
    std::vector<epoll_event> events(256);
    Clock::time_point lastScan = Clock::now();
    while (!stop) {
      const int n = epoll_wait(epollFd, events.data(), static_cast<int>(events.size()),
                               static_cast<int>(kScanEvery.count()));
      if (n < 0 && errno != EINTR) return false;
      for (int i = 0; i < n; ++i) {
        const int fd = events[static_cast<std::size_t>(i)].data.fd;
        const uint32_t ev = events[static_cast<std::size_t>(i)].events;
        if (fd == listenFd) {
          Accept();
          continue;
        }
        if (fd == wakeFd) {
          TakeDone();
          continue;
        }
        auto it = conns.find(fd);
        // TakeDone, run for an earlier event of the same batch, may have closed it.
        if (it == conns.end()) continue;
        Conn& c = *it->second;
        if (c.state == Conn::State::Working) {
          if (ev & (EPOLLHUP | EPOLLERR)) {
            c.peerGone = true;
            // epoll reports a hang-up even with an empty event set, and again on each wait, which
            // would spin the loop until the worker is done. The descriptor stays open, so its
            // number cannot be reused before the result arrives.
            epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
          }
          continue;
        }
        if (c.state == Conn::State::Writing) {
          if (ev & (EPOLLOUT | EPOLLERR | EPOLLHUP)) Write(c);
          continue;
        }
        if (c.state == Conn::State::Draining) {
          Drain(c);
          continue;
        }
        if (ev & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) Read(c);
      }
      const Clock::time_point now = Clock::now();
      if (now - lastScan >= kScanEvery) {
        lastScan = now;
        Expire();
      }
    }
    return true;
  }
};

HttpServer::HttpServer(RequestHandler& handler, Log log, Limits limits)
    : impl_(std::make_unique<Impl>(handler, std::move(log), limits)) {
  // A failure of either call leaves -1 and shows later, as false from Run.
  impl_->epollFd = epoll_create1(EPOLL_CLOEXEC);
  impl_->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

HttpServer::~HttpServer() {
  Stop();
  std::lock_guard lock(impl_->runMutex);
  if (impl_->listenFd >= 0) close(impl_->listenFd);
  if (impl_->wakeFd >= 0) close(impl_->wakeFd);
  if (impl_->epollFd >= 0) close(impl_->epollFd);
}

bool HttpServer::ServeFolder(const std::string& dir) {
  auto folder = std::make_unique<WebFolder>(dir);
  if (!folder->Usable()) return false;
  impl_->web = std::move(folder);
  return true;
}

int HttpServer::Bind(const std::string& address, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  int bindError = EADDRNOTAVAIL;
  const std::string service = std::to_string(port);
  if (getaddrinfo(address.c_str(), service.c_str(), &hints, &found) != 0) {
    errno = EADDRNOTAVAIL;
    return -1;
  }
  int fd = -1;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 4096) != 0) {
      bindError = errno;
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) {
    errno = bindError;  // the caller tells a port taken from another failure
    return -1;
  }
  sockaddr_storage sa{};
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  const int bound = sa.ss_family == AF_INET6
                        ? ntohs(reinterpret_cast<sockaddr_in6&>(sa).sin6_port)
                        : ntohs(reinterpret_cast<sockaddr_in&>(sa).sin_port);
  if (impl_->listenFd >= 0) close(impl_->listenFd);
  impl_->listenFd = fd;
  impl_->bindAddress = address;
  return bound;
}

bool HttpServer::Run() {
  Impl& s = *impl_;
  {
    std::lock_guard lock(s.runMutex);
    // A Stop that came before Run still counts: stop is not cleared again, so a stopped server
    // does not run a second time.
    if (s.stop) return true;
    if (s.listenFd < 0 || s.epollFd < 0 || s.wakeFd < 0) return false;
    s.running = true;
  }
  for (int fd : {s.listenFd, s.wakeFd}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    epoll_ctl(s.epollFd, EPOLL_CTL_ADD, fd, &ev);
  }
  // Never more connections than descriptors: accept would fail and the listening socket would
  // stay readable. Raise the soft limit as far as allowed, and keep some for the database.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    if (files.rlim_cur < files.rlim_max) {
      files.rlim_cur = files.rlim_max;
      setrlimit(RLIMIT_NOFILE, &files);
      getrlimit(RLIMIT_NOFILE, &files);
    }
    // With 1024 descriptors room is 896; a limit of 100 would give -28, and the floor of 16
    // applies.
    const long room = static_cast<long>(files.rlim_cur) - 128;
    if (room < s.limits.maxConnections) s.limits.maxConnections = static_cast<int>(std::max(room, 16L));
  }
  s.workersStop = false;
  for (int i = 0; i < (s.limits.workers > 0 ? s.limits.workers : 1); ++i) {
    s.workers.emplace_back([&s] { s.WorkerLoop(); });
  }
  const bool ok = s.Loop();
  {
    // Set under the mutex, so that a worker between its check and its sleep cannot miss the
    // change.
    std::lock_guard lock(s.jobMutex);
    s.workersStop = true;
  }
  s.jobReady.notify_all();
  // Joined before the connections are closed, since workers still add to done and write to wakeFd.
  // Replies finished after the loop has ended are not sent.
  for (std::thread& t : s.workers) t.join();
  s.workers.clear();
  std::vector<int> open;
  for (const auto& [fd, c] : s.conns) open.push_back(fd);
  for (int fd : open) s.Close(fd);
  epoll_ctl(s.epollFd, EPOLL_CTL_DEL, s.listenFd, nullptr);
  epoll_ctl(s.epollFd, EPOLL_CTL_DEL, s.wakeFd, nullptr);
  s.running = false;
  return ok || s.stop;
}

// The flag is set before the wake, so that the woken loop sees it. Without the wake the loop could
// sleep on for up to 50 ms.
void HttpServer::Stop() {
  impl_->stop = true;
  impl_->Wake();
}

}  // namespace research
