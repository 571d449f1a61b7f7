#include "platform/http/connection_share.h"

#include "platform/http/curl_options.h"

namespace dovetail {

ConnectionShare::ConnectionShare() {
  InitCurlOnce();
  share_ = curl_share_init();
  if (share_ == nullptr) return;
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, Lock);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, Unlock);
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
  for (curl_lock_data data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION,
                              CURL_LOCK_DATA_DNS}) {
    curl_share_setopt(share_, CURLSHOPT_SHARE, data);
  }
}

ConnectionShare::~ConnectionShare() {
  if (share_ != nullptr) curl_share_cleanup(share_);
}

void ConnectionShare::Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<ConnectionShare*>(self)->locks_[data].lock();
}

void ConnectionShare::Unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<ConnectionShare*>(self)->locks_[data].unlock();
}

}  // namespace dovetail
