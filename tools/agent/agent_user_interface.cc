/*
 * Forwards messages, beeps, the wait cursor and folder questions to the wrapped interface under
 * one mutex, held until that interface returns, so an open question in one session delays the
 * requests of the others. The mutex is not recursive: the wrapped interface must not call back
 * into this object on the same thread. Transfer progress takes no lock and becomes a JSON event of
 * the current session.
 */
#include "tools/agent/agent_user_interface.h"

#include <nlohmann/json.hpp>

#include "tools/agent/agent_session.h"

namespace dovetail {

int AgentUserInterface::MessageBox(const std::string& caption, const std::string& text,
                                   unsigned style) {
  std::lock_guard<std::mutex> lock(mutex_);
  return own_->MessageBox(caption, text, style);
}

void AgentUserInterface::ErrorBeep() {
  std::lock_guard<std::mutex> lock(mutex_);
  own_->ErrorBeep();
}

void AgentUserInterface::ShowWaitCursor(bool shown) {
  std::lock_guard<std::mutex> lock(mutex_);
  own_->ShowWaitCursor(shown);
}

std::optional<std::string> AgentUserInterface::AskFolder(const FolderDialogTexts& texts,
                                                         const std::string& proposed) {
  std::lock_guard<std::mutex> lock(mutex_);
  return own_->AskFolder(texts, proposed);
}

void AgentUserInterface::ShowTransferProgress(const TransferProgress& progress) {
  AgentSession* session = AgentSession::Current();
  // Without a current session there is nowhere to send the event, so the progress is dropped.
  if (session == nullptr) return;
  nlohmann::json data = {{"percent", progress.percent},
                         {"bytes", progress.bytesDone},
                         {"totalBytes", progress.totalBytes},
                         {"bytesPerSecond", progress.bytesPerSecond},
                         {"secondsLeft", progress.secondsLeft}};
  session->PushEvent("progress", data.dump());
}

}  // namespace dovetail
