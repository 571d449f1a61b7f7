// The connections, TLS sessions and name lookups that HTTP exchanges share:
// those of one transfer client (page requests and transfers alike), those of
// the XML HTTP requests of a process; a run of small requests goes over one
// kept connection and one TLS session.
#ifndef DOVETAIL_PLATFORM_HTTP_CONNECTION_SHARE_H_
#define DOVETAIL_PLATFORM_HTTP_CONNECTION_SHARE_H_

#include <curl/curl.h>

#include <mutex>

namespace dovetail {

class ConnectionShare {
 public:
  ConnectionShare();
  // REQUIRES: no easy handle that was given handle() is still alive.
  ~ConnectionShare();
  ConnectionShare(const ConnectionShare&) = delete;
  ConnectionShare& operator=(const ConnectionShare&) = delete;

  // The share for CURLOPT_SHARE; null when libcurl could not make one (each
  // exchange then keeps its own connections). Usable from several threads.
  CURLSH* handle() const { return share_; }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void Unlock(CURL*, curl_lock_data data, void* self);

  CURLSH* share_ = nullptr;
  std::mutex locks_[CURL_LOCK_DATA_LAST];
};

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_HTTP_CONNECTION_SHARE_H_
