/* dovetail_fair_peer: the bench suite's fair peer. It sends a list of
 * requests in order through one libcurl handle, so on one kept connection
 * per origin, and writes each downloaded file as durably as the component
 * does: into a temporary beside it, fsynced, then renamed into place.
 * Nothing more, so a figure against it shows the component's own cost.
 *
 *   dovetail_fair_peer [--cacert FILE] [--user NAME:PASSWORD] REQUESTS
 *
 * REQUESTS holds one request a line, fields separated by one space:
 *   GET URL [> OUTPUT]        the answer into OUTPUT (durably), else read and dropped
 *   PUT URL FILE              FILE as the body
 *   POST URL FILE [> OUTPUT]  FILE as the body; the answer as for GET
 * With --user the credentials go with every request (Basic, up front).
 * Exits 0 when every request was answered with a status below 400. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <curl/curl.h>

struct Answer {
  int fd;         /* the temporary of a kept answer, or -1 */
  char* memory;   /* a dropped answer, held until it is complete */
  size_t length;
  size_t capacity;
  int failed;
};

static size_t WriteAnswer(char* data, size_t size, size_t count, void* user) {
  struct Answer* answer = user;
  size_t bytes = size * count;
  if (answer->fd >= 0) {
    size_t done = 0;
    while (done < bytes) {
      ssize_t n = write(answer->fd, data + done, bytes - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        answer->failed = 1;
        return 0;
      }
      done += (size_t)n;
    }
    return bytes;
  }
  if (answer->length + bytes > answer->capacity) {
    size_t capacity = answer->capacity ? answer->capacity : 16384;
    while (capacity < answer->length + bytes) capacity *= 2;
    char* grown = realloc(answer->memory, capacity);
    if (grown == NULL) {
      answer->failed = 1;
      return 0;
    }
    answer->memory = grown;
    answer->capacity = capacity;
  }
  memcpy(answer->memory + answer->length, data, bytes);
  answer->length += bytes;
  return bytes;
}

/* Sends one request; returns 0 when it was answered below 400 and its answer
 * is in place. */
static int Send(CURL* curl, const char* cacert, const char* user, const char* method,
                const char* url, const char* body, const char* output) {
  struct Answer answer = {-1, NULL, 0, 0, 0};
  char temporary[4096] = "";
  FILE* in = NULL;
  int result = 1;

  curl_easy_reset(curl); /* keeps the connection cache */
  curl_easy_setopt(curl, CURLOPT_URL, url);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteAnswer);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  if (cacert != NULL) curl_easy_setopt(curl, CURLOPT_CAINFO, cacert);
  if (user != NULL) {
    curl_easy_setopt(curl, CURLOPT_USERPWD, user);
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, (long)CURLAUTH_BASIC);
  }
  if (body != NULL) {
    struct stat st;
    in = fopen(body, "rb");
    if (in == NULL || fstat(fileno(in), &st) != 0) {
      fprintf(stderr, "fair peer: cannot read %s\n", body);
      goto done;
    }
    curl_easy_setopt(curl, CURLOPT_READDATA, in);
    if (strcmp(method, "PUT") == 0) {
      curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, (curl_off_t)st.st_size);
    } else {
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)st.st_size);
    }
  }
  if (output != NULL) {
    if (snprintf(temporary, sizeof temporary, "%s.peer-XXXXXX", output) >= (int)sizeof temporary) {
      goto done;
    }
    answer.fd = mkstemp(temporary);
    if (answer.fd < 0) {
      fprintf(stderr, "fair peer: cannot create %s: %s\n", temporary, strerror(errno));
      temporary[0] = '\0';
      goto done;
    }
  }

  CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK || status >= 400 || answer.failed) {
    fprintf(stderr, "fair peer: %s %s: %s, status %ld\n", method, url, curl_easy_strerror(code), status);
    goto done;
  }
  if (answer.fd >= 0) {
    int fd = answer.fd;
    answer.fd = -1;
    if (fsync(fd) != 0 || close(fd) != 0 || rename(temporary, output) != 0) {
      fprintf(stderr, "fair peer: cannot keep %s: %s\n", output, strerror(errno));
      goto done;
    }
    temporary[0] = '\0';
  }
  result = 0;

done:
  if (answer.fd >= 0) close(answer.fd);
  if (temporary[0] != '\0') unlink(temporary);
  if (in != NULL) fclose(in);
  free(answer.memory);
  return result;
}

int main(int argc, char** argv) {
  const char* cacert = NULL;
  const char* user = NULL;
  const char* list = NULL;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--cacert") == 0 && i + 1 < argc) {
      cacert = argv[++i];
    } else if (strcmp(argv[i], "--user") == 0 && i + 1 < argc) {
      user = argv[++i];
    } else if (list == NULL) {
      list = argv[i];
    } else {
      list = NULL;
      break;
    }
  }
  if (list == NULL) {
    fprintf(stderr, "usage: dovetail_fair_peer [--cacert FILE] [--user NAME:PASSWORD] REQUESTS\n");
    return 2;
  }
  FILE* requests = fopen(list, "r");
  if (requests == NULL) {
    fprintf(stderr, "fair peer: cannot read %s\n", list);
    return 2;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* curl = curl_easy_init();
  int failed = 0;
  char* line = NULL;
  size_t capacity = 0;
  ssize_t length;
  int number = 0;
  while (!failed && (length = getline(&line, &capacity, requests)) > 0) {
    if (line[length - 1] == '\n') line[length - 1] = '\0';
    ++number;
    char* fields[5] = {NULL, NULL, NULL, NULL, NULL};
    int count = 0;
    char* rest = line;
    for (char* field; count < 5 && (field = strsep(&rest, " ")) != NULL;) {
      if (*field != '\0') fields[count++] = field;
    }
    if (count == 0) continue;
    const char* method = fields[0];
    const char* url = fields[1];
    const char* body = NULL;
    const char* output = NULL;
    int next = 2;
    if (count > next && strcmp(fields[next], ">") != 0) body = fields[next++];
    if (count > next + 1 && strcmp(fields[next], ">") == 0) output = fields[next + 1];
    int known = url != NULL && (strcmp(method, "GET") == 0 ? body == NULL
                                : strcmp(method, "PUT") == 0 ? body != NULL && output == NULL
                                : strcmp(method, "POST") == 0 && body != NULL);
    if (!known) {
      fprintf(stderr, "fair peer: cannot read request line %d of %s\n", number, list);
      failed = 2;
    } else {
      failed = Send(curl, cacert, user, method, url, body, output);
    }
  }
  free(line);
  fclose(requests);
  curl_easy_cleanup(curl);
  curl_global_cleanup();
  return failed;
}
