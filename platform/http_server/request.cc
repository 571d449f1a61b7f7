// The plain parts of requests and answers: header lookup, text answers,
// target decoding and the buffered exchange.
#include "platform/http_server/request.h"

#include "platform/ascii.h"
#include "platform/hex.h"
#include "platform/http_server/http_server.h"

namespace dovetail::http_server {
namespace {

// Decides as early as it can: Begin() answers a body declared too large, or a request without one,
// and only otherwise does Body() gather the pieces for End() to pass on. A chunked body declares
// no length, so its size is checked piece by piece.
class BufferedExchange : public Exchange {
 public:
  BufferedExchange(std::uint64_t maxBodyBytes,
                   const std::function<Response(const Request&, std::string)>& answer)
      : maxBodyBytes_(maxBodyBytes), answer_(answer) {}

  std::optional<Response> Begin(const Request& request) override {
    if (request.contentLength.value_or(0) > maxBodyBytes_) return TooLarge();
    request_ = request;
    if (!request.HasBody()) return answer_(request_, std::string());
    return std::nullopt;
  }
  bool Body(std::string_view piece) override {
    // Checked before appending, so `body_` never grows past the limit: with a limit of 10 and 8
    // bytes held, a piece of 3 is dropped, reading stops and End() answers 413.
    tooLarge_ = body_.size() + piece.size() > maxBodyBytes_;
    if (!tooLarge_) body_.append(piece);
    return !tooLarge_;
  }
  Response End() override { return tooLarge_ ? TooLarge() : answer_(request_, std::move(body_)); }

 private:
  static Response TooLarge() { return Response::Text(413, "the request body is too large\n"); }

  std::uint64_t maxBodyBytes_;
  // Refers to the function the factory owns, so a copy of the factory must outlive the exchange.
  const std::function<Response(const Request&, std::string)>& answer_;
  Request request_;
  std::string body_;
  bool tooLarge_ = false;
};

}  // namespace

// The view points into this request and holds only while its headers stay unchanged. An empty
// header looks the same as an absent one.
std::string_view Request::Header(std::string_view name) const {
  for (const HeaderField& field : headers) {
    if (EqualsIgnoringAsciiCase(field.name, name)) return field.value;
  }
  return {};
}

Response Response::Text(int status, std::string body, std::string contentType) {
  Response response;
  response.status = status;
  response.headers.push_back({"Content-Type", std::move(contentType)});
  response.body = std::move(body);
  return response;
}

std::string DecodePercent(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // "%20" gives 2 * 16 + 0 = 32, a space. Decoded characters are not read again, so "%2541"
    // becomes "%41", not "A".
    if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += plusIsSpace && c == '+' ? ' ' : c;
    }
  }
  return out;
}

void SplitTarget(std::string_view target, std::string* path,
                 std::vector<std::pair<std::string, std::string>>* params) {
  std::size_t question = target.find('?');
  *path = DecodePercent(target.substr(0, question), false);
  params->clear();
  if (question == std::string_view::npos) return;
  std::string_view query = target.substr(question + 1);
  // Cut at "&" and at the first "=" before decoding, so an escaped "%26" or "%3D" does not split:
  // "a=b=c%26d" gives {a, b=c&d}.
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    if (!pair.empty()) {
      std::size_t equals = pair.find('=');
      std::string_view value =
          equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
      params->emplace_back(DecodePercent(pair.substr(0, equals), true), DecodePercent(value, true));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
}

ExchangeFactory BufferedExchanges(std::uint64_t maxBodyBytes,
                                  std::function<Response(const Request&, std::string)> answer) {
  // Copies of the factory share this one function, and exchanges served on different threads may
  // call it at the same time.
  auto shared = std::make_shared<std::function<Response(const Request&, std::string)>>(
      std::move(answer));
  return [maxBodyBytes, shared]() -> std::unique_ptr<Exchange> {
    return std::make_unique<BufferedExchange>(maxBodyBytes, *shared);
  };
}

}  // namespace dovetail::http_server
