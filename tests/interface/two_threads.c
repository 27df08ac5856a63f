/* Two threads recognise the same page at once through the flat interface: the
 * engine serialises them and both get the page's MusicXML.
 * Usage: two_threads <models dir> <page image>. */
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include "chorvale_kyv.h"

static const char* models;
static const char* page;

static void* recognise(void* result) {
  char* error = NULL;
  int no_staffs = 0;
  char* xml = chorvale_kyv_recognize_image(page, models, &error, &no_staffs);
  int ok = xml != NULL && strstr(xml, "<score-partwise") != NULL;
  if (!ok) fprintf(stderr, "two_threads: %s\n", error != NULL ? error : "(no error text)");
  chorvale_kyv_free(xml);
  chorvale_kyv_free(error);
  *(int*)result = ok && no_staffs == 0;
  return NULL;
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  models = argv[1];
  page = argv[2];
  char* error = NULL;
  if (chorvale_kyv_prepare(models, &error) != 0) {
    fprintf(stderr, "two_threads: %s\n", error);
    chorvale_kyv_free(error);
    return 1;
  }
  pthread_t threads[2];
  int results[2] = {0, 0};
  for (int i = 0; i < 2; ++i)
    if (pthread_create(&threads[i], NULL, recognise, &results[i]) != 0) return 1;
  for (int i = 0; i < 2; ++i) pthread_join(threads[i], NULL);
  return results[0] && results[1] ? 0 : 1;
}
