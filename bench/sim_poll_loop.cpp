// Polls and confirms in a loop on one keep-alive connection, as one client session does when the
// gateway has nothing to deliver, and prints the pairs per second and the connections opened.
//   sim_poll_loop SENDER_URL CONFIRMER_URL SECONDS
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

size_t Discard(char*, size_t size, size_t count, void* received) {
  *static_cast<size_t*>(received) += size * count;
  return size * count;
}

// One GET; counts the connections it had to open.
bool Fetch(CURL* handle, const char* url, long& connections) {
  curl_easy_setopt(handle, CURLOPT_URL, url);
  long status = 0, opened = 0;
  if (curl_easy_perform(handle) != CURLE_OK) return false;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(handle, CURLINFO_NUM_CONNECTS, &opened);
  connections += opened;
  return status == 200;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: sim_poll_loop SENDER_URL CONFIRMER_URL SECONDS\n");
    return 2;
  }
  const double seconds = std::atof(argv[3]);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* handle = curl_easy_init();
  size_t received = 0;
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(handle, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);

  long connections = 0;
  long pairs = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (!Fetch(handle, argv[1], connections) || !Fetch(handle, argv[2], connections)) {
      std::fprintf(stderr, "request failed after %ld pairs\n", pairs);
      return 1;
    }
    ++pairs;
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  curl_easy_cleanup(handle);
  curl_global_cleanup();
  std::printf("%.0f %ld\n", pairs / elapsed, connections);
  return 0;
}
