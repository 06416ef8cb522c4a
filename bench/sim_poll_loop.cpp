// Polls and confirms in a loop on one keep-alive connection, as one client session does, and
// prints the pairs per second and the connections opened. With an admin URL it first queues
// COUNT incoming SMS through the simulator's admin API, so that the polls carry documents.
//   sim_poll_loop SENDER_URL CONFIRMER_URL SECONDS [ADMIN_URL COUNT]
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

// Queues count incoming SMS through the admin API on a connection of its own.
bool QueueMessages(const std::string& adminUrl, long count) {
  CURL* handle = curl_easy_init();
  size_t received = 0;
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(handle, CURLOPT_TCP_NODELAY, 1L);
  const std::string url = adminUrl + "/mo";
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  bool ok = true;
  for (long i = 0; ok && i < count; ++i) {
    const std::string body = "{\"msisdn\": \"4711\", \"text\": \"message " + std::to_string(i) + "\"}";
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str());
    long status = 0;
    ok = curl_easy_perform(handle) == CURLE_OK;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    ok = ok && status == 200;
  }
  curl_easy_cleanup(handle);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) {
    std::fprintf(stderr, "usage: sim_poll_loop SENDER_URL CONFIRMER_URL SECONDS [ADMIN_URL COUNT]\n");
    return 2;
  }
  const double seconds = std::atof(argv[3]);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  if (argc == 6 && !QueueMessages(argv[4], std::atol(argv[5]))) {
    std::fprintf(stderr, "cannot queue messages at %s\n", argv[4]);
    return 1;
  }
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
