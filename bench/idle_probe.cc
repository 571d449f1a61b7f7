// dovetail_idle_probe PORT PATH USER:PASSWORD IDLE ASKS: opens IDLE
// connections to 127.0.0.1:PORT that send nothing (every second one half a
// request line), then asks PATH ASKS times, each on a new connection, and
// prints the slowest and the median answer time in milliseconds. Exit status
// 1 when an answer is not 200.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "testing/base64.h"
#include "testing/raw_http_client.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: dovetail_idle_probe PORT PATH USER:PASSWORD IDLE ASKS\n");
    return 2;
  }
  int port = std::stoi(argv[1]);
  std::string request = std::string("GET ") + argv[2] + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                        "Authorization: Basic " + dovetail::EncodeBase64(argv[3]) +
                        "\r\nConnection: close\r\n\r\n";
  int idleCount = std::stoi(argv[4]), asks = std::stoi(argv[5]);
  std::vector<std::unique_ptr<dovetail::RawHttpClient>> idle;
  for (int i = 0; i < idleCount; ++i) {
    idle.push_back(std::make_unique<dovetail::RawHttpClient>(port, "127.0.0.2"));
    if (i % 2 == 0) idle.back()->Send("GET / HTTP/1.1\r\nHost: x\r\n");
  }
  std::vector<double> millis;
  for (int i = 0; i < asks; ++i) {
    auto start = std::chrono::steady_clock::now();
    dovetail::RawHttpClient client(port);
    client.Send(request);
    if (client.ReadAnswer() != 200) return 1;
    millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(millis.begin(), millis.end());
  std::printf("%d idle connections: slowest answer %.2f ms, median %.2f ms\n", idleCount,
              millis.back(), millis[millis.size() / 2]);
  return 0;
}
