/* The recognition engine's flat interface.
 *
 * Every text a function returns, and every error or notes text stored through
 * an out-parameter, is a NUL-terminated copy made with malloc; release it with
 * chorvale_kyv_free. Error and notes out-parameters may be NULL; when given,
 * they are set to NULL on entry and receive a text only on failure (or, for
 * notes, when there are notes). No function lets an exception escape.
 *
 * Calling order: chorvale_kyv_set_run_options (at most once, before any plan
 * or prepare), then chorvale_kyv_configure, chorvale_kyv_set_progress_callback,
 * chorvale_kyv_prepare, and the recognising calls.
 */
#ifndef CHORVALE_KYV_H
#define CHORVALE_KYV_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Return codes of chorvale_kyv_set_run_options (besides -1 and -2). */
#define KYV_OK 0
#define KYV_ERR_RUN_OPTIONS_NULL 1
#define KYV_ERR_RUN_OPTIONS_PARSE 2
#define KYV_ERR_RUN_OPTIONS_UNKNOWN_GROUP 3
#define KYV_ERR_RUN_OPTIONS_UNKNOWN_SECTION 4
#define KYV_ERR_RUN_OPTIONS_UNKNOWN_FIELD 5
#define KYV_ERR_RUN_OPTIONS_TYPE 6
#define KYV_ERR_RUN_OPTIONS_RANGE 7
#define KYV_ERR_RUN_OPTIONS_INTERNAL 8
#define KYV_ERR_RUN_OPTIONS_UNSUPPORTED 9 /* reserved: no path returns it */

typedef struct chorvale_kyv_lane_plan {
  int32_t fits;         /* 1 when a plan exists for the budget */
  int32_t threads;      /* engine threads, 1 to 32 */
  int32_t segnet_lanes; /* parallel segmentation lanes */
  int32_t decode_units; /* parallel staff decode units */
  int32_t segnet_batch; /* segmentation batch size, 1 to 8 */
  int32_t accelerated;  /* 1 when the models run through Core ML */
} chorvale_kyv_lane_plan;

/* Progress of a page run: kind 1 prepared, 2 segmented, 3 staves found,
 * 4 staves decoded (0 of 0 when decoding begins), 5 page done. */
typedef void (*chorvale_kyv_progress_fn)(int kind, int done, int total, void* context);
/* A collection page: seconds is -1.0 when the page starts, else its wall time. */
typedef void (*chorvale_kyv_page_fn)(int page, int page_count, void* context, double seconds);

/* mode 0: CPU only; other values let the planner choose Core ML; 2 requires it. */
int chorvale_kyv_configure(uint64_t budget_bytes, int cores, int mode, chorvale_kyv_lane_plan* out);
uint64_t chorvale_kyv_min_budget_bytes(void);
int chorvale_kyv_set_run_options(const char* json);
void chorvale_kyv_set_progress_callback(chorvale_kyv_progress_fn fn, void* context);
void chorvale_kyv_reset_language(void);
int chorvale_kyv_prepare(const char* models_dir, char** error);
/* The MusicXML of one page, read whole: number headings are not looked for
 * (the run's detect_number_headings stays off), so the page comes back as one
 * piece and no later piece of it is cut off and lost. The image name, trim and
 * dpi come from the page's "<image without extension>.source.json" record when
 * there is one. A page without staves returns NULL with *no_staffs set to 1. */
char* chorvale_kyv_recognize_image(const char* image_path, const char* models_dir, char** error, int* no_staffs);
/* How many of the pages 1 to page_count have a current checkpoint in
 * state_dir; 0 on any fault. Safe while a split writes the folder. */
int chorvale_kyv_collection_checkpointed_pages(const char* state_dir, int page_count);
/* Flags of a split. */
#define CHORVALE_KYV_SPLIT_RECOMPUTE 1 /* recognise every page again, whatever checkpoints stand */
/* Refuse a work_dir that holds another collection's checkpoints (and none of
 * this one's) instead of starting this collection over there. */
#define CHORVALE_KYV_SPLIT_KEEP_OTHERS 2
/* Splits the rendered pages into numbered pieces: one checkpoint per page in
 * work_dir (pages already done are read back unless CHORVALE_KYV_SPLIT_RECOMPUTE;
 * a checkpoint that does not read is set aside and its page read again; one
 * of another collection is never read as this one's), the pieces' MusicXML
 * with their ink maps and "manifest.json" in output_dir. Returns the
 * manifest's text; a page that fails is listed in it, never an error. A file
 * that cannot be written (a checkpoint, an ink map, a piece) is an error,
 * with the system's reason: the outputs are then not whole. */
char* chorvale_kyv_split_collection(const char* const* page_paths, int page_count, const char* models_dir,
                                    const char* work_dir, const char* output_dir, const char* source_pdf, int dpi,
                                    int flags, chorvale_kyv_page_fn on_page, void* context, char** error);
char* chorvale_kyv_merge_files(const char* const* xml_paths, int count, char** error);
/* The same merge, with its report: one line per decision it took (the parts
 * each page gave, a meter or key carried on, a part left out), each line
 * ending in a line feed, in *notes (NULL when there is nothing to say or on
 * an error). */
char* chorvale_kyv_merge_files_noted(const char* const* xml_paths, int count, char** notes, char** error);
/* The view ("collection-view/1") of a manifest's text: how its pieces are filed. */
char* chorvale_kyv_collection_view(const char* manifest_json, char** error);
/* Writes the ".plate.json" beside a score: 1 when written, 0 when not (with
 * the reason in *notes, and any old plate removed), -1 on an error. */
int chorvale_kyv_write_plate(const char* musicxml_path, const int* pages, int page_count, bool pages_from_ink,
                             const char* source_name, const char* work_dir, bool parent_relative, char** notes,
                             char** error);
void chorvale_kyv_free(void* text);

#ifdef __cplusplus
}
#endif

#endif /* CHORVALE_KYV_H */
