/*
 * Turns a staff image into rows of music tokens: an encoder session makes a float context of the
 * pixels, and a token loop session decodes that context step by step. Each decoding method packs
 * its request with loop_run and, where the answer is wanted, unpacks it with reading_of, whose
 * tensor order and column layout must agree with the loop. The encoded context can be kept, so
 * that a staff is decoded again with forced rhythm tokens without a second encoding. The opening
 * functions choose the model files and set the cache identity, which has to cover everything that
 * can change an answer.
 */
#include "step10/decode/staff_decoder.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "config/run_options.hpp"
#include "ml/cache_key.hpp"
#include "ml/sessions.hpp"
#include "ml/sha256.hpp"
#include "step10/decode/token_loop.hpp"

namespace kyv::step10 {
namespace {

namespace fs = std::filesystem;
using ml::DType;
using ml::Tensor;

// The error code overload makes an unreadable or missing path count as no file instead of
// throwing.
bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);  // follows links
}

// Any index outside the vocabulary, negative ones included, reads as ".". The fallback is static
// because the function returns a reference.
const std::string& entry_or_dot(const Vocabulary& v, std::int64_t index) {
  static const std::string kDot = ".";
  return index >= 0 && static_cast<std::uint64_t>(index) < v.size() ? v[static_cast<std::size_t>(index)] : kDot;
}

bool is_empty_or_none(const std::string& token) { return token == "." || token == "_"; }

// A float tensor reading the encoded values in place.
Tensor context_view(const StaffDecoder::Encoded& encoded) {
  Tensor t;
  t.name = "context";
  t.shape = {1, encoded.seq, encoded.hidden};
  t.dtype = DType::f32;
  // With no values the data pointer and size stay at their defaults, so no pointer is taken from
  // an empty vector.
  if (!encoded.values.empty()) {
    t.data = reinterpret_cast<const std::uint8_t*>(encoded.values.data());
    t.size = encoded.values.size() * sizeof(float);
    // The deleter does nothing because the vector owns the floats. The Encoded must therefore
    // outlive this tensor and its copies, and its values must not be resized meanwhile.
    t.owner = std::shared_ptr<const void>(t.data, [](const void*) {});
  }
  return t;
}

ml::SessionConfig decoder_settings(const config::Step10Options& options) {
  // The unsigned thread count is capped before the cast, so a huge setting cannot turn negative.
  // The decoder graphs run without CoreML whatever the encoder uses.
  return ml::session_config(static_cast<std::int64_t>(std::min<std::uint64_t>(options.intra, INT32_MAX)), false);
}

}  // namespace

// Unlike the other columns, an unknown rhythm keeps its number: index 250 in a vocabulary of 200
// gives "UNK_250", so it is not mistaken for an empty entry.
std::string rhythm_token_text(const Vocabulary& rhythm, std::int64_t index) {
  if (index >= 0 && static_cast<std::uint64_t>(index) < rhythm.size()) return rhythm[static_cast<std::size_t>(index)];
  return "UNK_" + std::to_string(index);
}

// Joins two model columns into the one articulation field. "staccato" with "slurStart" gives
// "staccato_slurStart", and an empty side yields the other alone. When both are empty the
// articulation's own mark is returned, so "_" with "." stays "_".
std::string articulation_text(const std::string& articulation, const std::string& slur) {
  if (is_empty_or_none(slur)) return articulation;
  if (is_empty_or_none(articulation)) return slur;
  return articulation + "_" + slur;
}

std::string model_with_prefix(const std::string& models_dir, const std::string& prefix) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error is tested after each increment as well as after opening, so a listing that fails
  // halfway ends the loop and is reported below instead of passing for a complete one.
  for (fs::directory_iterator it(models_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (name.size() >= 6 && name.starts_with(prefix) && name.ends_with(".onnx") && regular_file(it->path()))
      names.push_back(name);
  }
  if (ec) throw std::runtime_error("cannot list the models directory " + models_dir + ": " + ec.message());
  // The listing's order is not defined: sort, so that the answer never
  // depends on it, and refuse a second candidate rather than pick one.
  std::sort(names.begin(), names.end());
  if (names.empty()) throw std::runtime_error("model file with prefix '" + prefix + "' not found in " + models_dir);
  // Two matches are an error even if one looks newer, because a silent choice could change the
  // results from one machine to the next.
  if (names.size() > 1)
    throw std::runtime_error("more than one model file with prefix '" + prefix + "' in " + models_dir + ": " +
                             names[0] + " and " + names[1]);
  return (fs::path(models_dir) / names.front()).string();
}

std::string derived_model_path(const std::string& models_dir, const std::string& file) {
  const auto path = (fs::path(models_dir) / "derived" / file).string();
  if (!regular_file(path)) throw std::runtime_error(path + " not found: run " + kDeriveDecoderTool + " " + models_dir);
  return path;
}

// Maps the configured name to files. An unknown name throws, while missing derived files only cost
// speed: the upstream graph is used and a note goes to stderr. A missing upstream model does
// throw, from model_with_prefix.
DecoderGraphs decoder_graphs(const std::string& models_dir, const std::string& decoder_graph) {
  if (decoder_graph == "upstream") return {model_with_prefix(models_dir, "decoder_"), std::nullopt};
  if (decoder_graph != "pruned" && decoder_graph != "cross")
    throw std::runtime_error("run_options.step10.decoder_graph is `" + decoder_graph +
                             "`; it takes upstream, pruned or cross");
  const auto derived = fs::path(models_dir) / "derived";
  const auto pruned = (derived / kPrunedDecoderFile).string();
  const auto cross = (derived / kCrossDecoderFile).string();
  if (decoder_graph == "pruned" && regular_file(pruned)) return {pruned, std::nullopt};
  // The cross choice needs both files. With only the pruned one present it falls back to upstream,
  // not to pruned alone.
  if (decoder_graph == "cross" && regular_file(pruned) && regular_file(cross)) return {pruned, cross};
  std::fprintf(stderr, "decoder: %s has no derived decoder; the upstream graph decodes (slower). %s %s derives it.\n",
               models_dir.c_str(), kDeriveDecoderTool, models_dir.c_str());
  return {model_with_prefix(models_dir, "decoder_"), std::nullopt};
}

std::string token_loop_cache_tag(int behaviour) {
  ml::infer_cache::Sha256 sha;
  sha.update("kyv-token-loop-behaviour");
  // The length is given because a NUL literal read as a C string would be empty. The separator
  // keeps the label and the number from running together in the hash.
  sha.update("\0", 1);
  sha.update(std::to_string(behaviour));
  return sha.hex();
}

// Builds the part of the cache identity that the decoder file does not cover: the loop's behaviour
// number and, if used, the cross graph. NUL bytes separate the parts and are pushed singly, since
// appending a literal would stop at the first NUL.
std::string token_loop_identity_name(int behaviour, const std::optional<std::string>& cross_identity) {
  std::string name = "token-loop-v1";
  name.push_back('\0');
  name += token_loop_cache_tag(behaviour);
  if (cross_identity) {
    name.push_back('\0');
    name += "cross";
    name.push_back('\0');
    name += *cross_identity;
  }
  return name;
}

ml::SessionPtr open_encoder(const std::string& models_dir, std::uint64_t intra, bool coreml,
                            const std::optional<ml::infer_cache::Options>& cache) {
  const auto config = ml::session_config(static_cast<std::int64_t>(std::min<std::uint64_t>(intra, INT32_MAX)), coreml);
  return ml::make_session(model_with_prefix(models_dir, "encoder_"), config, cache, 0);
}

// Wraps the graphs in a token loop, and the loop in a cache if one is on. The cache sits outside
// the loop, so an entry holds a whole decode and not a single step.
ml::SessionPtr open_decoder(const std::string& models_dir, const config::Step10Options& options,
                            const std::optional<ml::infer_cache::Options>& cache) {
  const auto config = decoder_settings(options);
  const auto graphs = decoder_graphs(models_dir, options.decoder_graph);
  ml::SessionPtr loop =
      std::make_unique<TokenLoop>(ml::make_ort_session(graphs.decoder, config),
                                  graphs.cross ? ml::make_ort_session(*graphs.cross, config) : nullptr);
  if (!cache || cache->mode == ml::infer_cache::Mode::off) return loop;
  std::optional<std::string> cross_identity;
  if (graphs.cross) cross_identity = ml::infer_cache::session_identity(*graphs.cross, config).text;
  // A changed loop that answers differently needs a new behaviour number, or entries stored under
  // the old identity would still be served.
  const auto identity = ml::infer_cache::session_identity(graphs.decoder, config)
                            .derived(token_loop_identity_name(kTokenLoopBehaviour, cross_identity));
  return ml::infer_cache::make_caching_session(std::move(loop), identity.text, *cache,
                                               ml::infer_cache::model_label(graphs.decoder) + "+loop");
}

StaffDecoder::StaffDecoder(ml::SessionPtr encoder, ml::SessionPtr decoder) {
  if (!encoder || !decoder) throw std::invalid_argument("a staff decoder needs an encoder and a decoder session");
  // The names are read before the session is moved away below; at(0) throws if the encoder has no
  // input or output.
  encoder_.input = encoder->input_names().at(0);
  encoder_.output = encoder->output_names().at(0);
  encoder_.session = std::move(encoder);
  const auto& inputs = decoder->input_names();
  // A session without a "max_steps" input is a bare step graph and gets a loop around it. One that
  // has the input already speaks the loop's protocol and is used as it is.
  if (std::find(inputs.begin(), inputs.end(), "max_steps") == inputs.end())
    decoder = std::make_unique<TokenLoop>(std::move(decoder), nullptr);
  decoder_.session = std::move(decoder);
  decoder_.rhythm = rhythm_vocabulary();
  decoder_.pitch = pitch_vocabulary();
  decoder_.lift = lift_vocabulary();
  decoder_.articulation = articulation_vocabulary();
  decoder_.position = position_vocabulary();
  decoder_.slur = slur_vocabulary();
}

StaffDecoder::StaffDecoder(const std::string& models_dir)
    : StaffDecoder(open_encoder(models_dir, 1, false, std::nullopt),
                   open_decoder(models_dir, config::Step10Options{}, std::nullopt)) {}

namespace {

// Takes the session apart from the encoder so that the same code serves the cached path and
// read_uncached; the names still come from the encoder.
StaffDecoder::Encoded encode_on(ml::Session& session, const StaffDecoder::Encoder& encoder,
                                const Array2<std::uint8_t>& crop) {
  std::vector<float> values(crop.data.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Scales a pixel to 0..1, then shifts and divides it. A value of 255 becomes (1 - 0.7931) /
    // 0.1738, about 1.19, and 0 becomes about -4.56. Changed constants would feed the encoder
    // numbers it does not expect.
    float v = static_cast<float>(crop.data[i]) / 255.0f;
    v = v + -0.7931f;
    values[i] = v / 0.1738f;
  }
  const auto rows = static_cast<std::int64_t>(crop.rows);
  const auto cols = static_cast<std::int64_t>(crop.cols);
  auto out = session.run({ml::f32_tensor(encoder.input, {1, 1, rows, cols}, values)}, {encoder.output});
  if (out.empty() || out[0].shape.size() != 3 || out[0].dtype != DType::f32)
    throw std::runtime_error("encoder output must be [1, S, hidden]");
  // The byte count must match the shape before the values are copied out: a shape of 1, 10, 512
  // needs 5120 floats, or 20480 bytes. An element count that cannot be formed is refused too.
  const auto count = ml::element_count(out[0].shape);
  if (!count || out[0].content().size() != *count * sizeof(float))
    throw std::runtime_error("encoder output must be [1, S, hidden]");
  StaffDecoder::Encoded e;
  e.seq = out[0].shape[1];
  e.hidden = out[0].shape[2];
  e.values = ml::values_of<float>(out[0]);
  return e;
}

}  // namespace

StaffDecoder::Encoded StaffDecoder::encode(const Array2<std::uint8_t>& crop) const {
  return encode_on(*encoder_.session, encoder_, crop);
}

namespace {

// One request to the token loop. The first input only views the floats of an Encoded, which must
// stay alive and unmoved until the run is over.
struct LoopRun {
  std::vector<Tensor> inputs;
  std::vector<std::string> requested;
};

LoopRun loop_run(const StaffDecoder::Decoder& decoder, const StaffDecoder::Encoded& encoded, std::int64_t step_budget,
                 const StaffDecoder::Ask& ask) {
  std::vector<std::int64_t> forced;
  forced.reserve(2 * ask.forced.size());
  for (const auto& f : ask.forced) {
    // Tokens are forced by vocabulary index, so the text has to be found first. An unknown token
    // throws, since skipping it would return an ordinary reading that looks like the one asked
    // for.
    const auto it = std::find(decoder.rhythm.begin(), decoder.rhythm.end(), f.token);
    if (it == decoder.rhythm.end()) throw std::runtime_error("no rhythm token `" + f.token + "` to force");
    forced.push_back(f.step);
    forced.push_back(static_cast<std::int64_t>(it - decoder.rhythm.begin()));
  }
  LoopRun run;
  run.inputs.push_back(context_view(encoded));
  // A budget of 0 stands for the default, not for zero steps.
  run.inputs.push_back(ml::i64_tensor("max_steps", {1}, {step_budget == 0 ? kDefaultStepBudget : step_budget}));
  // The pairs lie flat, step before token: index 12 at step 7 and index 3 at step 9 give 7, 12, 9,
  // 3 with shape 2 by 2. The input is left out entirely when nothing is forced.
  if (!forced.empty())
    run.inputs.push_back(ml::i64_tensor("forced", {static_cast<std::int64_t>(ask.forced.size()), 2}, forced));
  // The order here is the order in which reading_of takes the answers: rows, steps, then
  // runner-ups if wanted.
  run.requested = {"rows", "steps"};
  if (ask.runner_up) run.requested.emplace_back("runner_up");
  return run;
}

// Checks the whole answer before using any of it, then turns indices into text. The runner_up flag
// must be the one the request was built with, because it decides whether a third tensor is read.
StaffDecoder::Reading reading_of(const StaffDecoder::Decoder& decoder, const std::vector<Tensor>& answer,
                                 const std::vector<std::string>& requested, bool runner_up) {
  auto is_i64 = [](const Tensor& t) { return t.dtype == DType::i64 && t.content().size() % sizeof(std::int64_t) == 0; };
  bool ok = answer.size() == requested.size();
  for (std::size_t k = 0; ok && k < answer.size(); ++k) ok = is_i64(answer[k]);
  const auto rows = ok ? ml::values_of<std::int64_t>(answer[0]) : std::vector<std::int64_t>{};
  const auto steps = ok ? ml::values_of<std::int64_t>(answer[1]) : std::vector<std::int64_t>{};
  const auto runner = ok && runner_up ? ml::values_of<std::int64_t>(answer[2]) : std::vector<std::int64_t>{};
  // Rows come as one flat list of six numbers each, runner-ups as two each, and steps as a single
  // number; a remainder means the columns would be misaligned.
  if (!ok || steps.size() != 1 || rows.size() % 6 != 0 || runner.size() % 2 != 0)
    throw std::runtime_error("token loop answered the wrong shape");

  StaffDecoder::Reading reading;
  reading.steps = steps[0];
  reading.rows.reserve(rows.size() / 6);
  for (std::size_t r = 0; r < rows.size(); r += 6) {
    // Columns: rhythm, position, pitch, lift, articulation, slur.
    reading.rows.push_back(
        {rhythm_token_text(decoder.rhythm, rows[r]), entry_or_dot(decoder.pitch, rows[r + 2]),
         entry_or_dot(decoder.lift, rows[r + 3]),
         articulation_text(entry_or_dot(decoder.articulation, rows[r + 4]), entry_or_dot(decoder.slur, rows[r + 5])),
         entry_or_dot(decoder.position, rows[r + 1])});
  }
  // Each pair is a token index and its margin, and the pair's place is its step: 12, 300, 4, 1500
  // gives token 12 at margin 300 for step 0 and token 4 at margin 1500 for step 1. Callers look
  // runner-ups up by step, so no pair may be dropped.
  for (std::size_t k = 0; k < runner.size(); k += 2)
    reading.runner_ups.push_back({rhythm_token_text(decoder.rhythm, runner[k]), runner[k + 1]});
  return reading;
}

}  // namespace

StaffDecoder::Reading decode_tokens(const StaffDecoder::Decoder& decoder, const StaffDecoder::Encoded& encoded,
                                    std::int64_t step_budget, const StaffDecoder::Ask& ask) {
  const LoopRun run = loop_run(decoder, encoded, step_budget, ask);
  return reading_of(decoder, decoder.session->run(run.inputs, run.requested), run.requested, ask.runner_up);
}

// Decodes several staves, stepping them as a batch where possible, and returns one reading for
// each encoding in the same order. The pointers must be valid throughout, as the requests only
// view the encoded floats.
std::vector<StaffDecoder::Reading> decode_tokens_together(const StaffDecoder::Decoder& decoder,
                                                          const std::vector<const StaffDecoder::Encoded*>& encoded,
                                                          std::int64_t step_budget, const StaffDecoder::Ask& ask,
                                                          std::size_t most) {
  // Behind the inference cache each staff's whole run stays its own entry:
  // the cache answers what it holds, and the misses step together.
  auto* cached = dynamic_cast<ml::infer_cache::CachingSession*>(decoder.session.get());
  // Looks through the cache for the loop itself, since only a TokenLoop offers run_batch; null for
  // any other session.
  auto* loop = dynamic_cast<TokenLoop*>(cached ? &cached->inner() : decoder.session.get());
  std::vector<StaffDecoder::Reading> readings;
  readings.reserve(encoded.size());
  // Without a batching loop, with a limit below two or with a single staff, each staff is decoded
  // alone through the ordinary path, which still uses the cache.
  if (loop == nullptr || !loop->batched() || most < 2 || encoded.size() < 2) {
    for (const auto* e : encoded) readings.push_back(decode_tokens(decoder, *e, step_budget, ask));
    return readings;
  }
  std::vector<std::vector<Tensor>> runs;
  runs.reserve(encoded.size());
  std::vector<std::string> requested;
  for (const auto* e : encoded) {
    LoopRun run = loop_run(decoder, *e, step_budget, ask);
    runs.push_back(std::move(run.inputs));
    // Overwritten for each staff without loss: the names depend only on the ask, which all of them
    // share.
    requested = std::move(run.requested);
  }
  const auto batch = [&](const std::vector<std::vector<Tensor>>& some) {
    return loop->run_batch(some, requested, most);
  };
  const auto answers = cached ? cached->run_several(runs, requested, batch) : batch(runs);
  for (const auto& answer : answers) readings.push_back(reading_of(decoder, answer, requested, ask.runner_up));
  return readings;
}

std::vector<StaffDecoder::TokenRow> StaffDecoder::decode(const Array2<std::uint8_t>& crop) const {
  return decode_tokens(decoder_, encode(crop), max_steps_).rows;
}

// Keeps the context and the runner-ups beside the rows, which is what a later redecode needs to
// choose and force other tokens.
StaffDecoder::Kept StaffDecoder::decode_kept(const Array2<std::uint8_t>& crop) const {
  Kept kept;
  kept.encoded = encode(crop);
  Ask ask;
  ask.runner_up = true;
  kept.reading = decode_tokens(decoder_, kept.encoded, max_steps_, ask);
  return kept;
}

// Skips the encoder, so the encoding must come from the staff meant. Steps in the ask count from
// the start of the decode, as in the first reading.
StaffDecoder::Reading StaffDecoder::redecode(const Encoded& encoded, const Ask& ask) const {
  return decode_tokens(decoder_, encoded, max_steps_, ask);
}

std::vector<std::vector<StaffDecoder::TokenRow>> StaffDecoder::decode_together(
    const std::vector<const Array2<std::uint8_t>*>& crops, std::size_t most) const {
  std::vector<Encoded> encoded;
  encoded.reserve(crops.size());
  for (const auto* crop : crops) encoded.push_back(encode(*crop));
  std::vector<const Encoded*> views;
  // The pointers are taken only once the vector is complete, because a later push_back could move
  // its elements.
  for (const auto& e : encoded) views.push_back(&e);
  std::vector<std::vector<TokenRow>> rows;
  for (auto& reading : decode_tokens_together(decoder_, views, max_steps_, {}, most))
    rows.push_back(std::move(reading.rows));
  return rows;
}

std::vector<StaffDecoder::Kept> StaffDecoder::decode_kept_together(
    const std::vector<const Array2<std::uint8_t>*>& crops, std::size_t most) const {
  // Sized at the start, so the views taken below point at encodings that stay put. Filling in the
  // readings afterwards does not touch them.
  std::vector<Kept> kept(crops.size());
  for (std::size_t k = 0; k < crops.size(); ++k) kept[k].encoded = encode(*crops[k]);
  std::vector<const Encoded*> views;
  for (const auto& k : kept) views.push_back(&k.encoded);
  Ask ask;
  ask.runner_up = true;
  auto readings = decode_tokens_together(decoder_, views, max_steps_, ask, most);
  for (std::size_t k = 0; k < kept.size(); ++k) kept[k].reading = std::move(readings[k]);
  return kept;
}

// Runs the encoder and the decoder with the cache bypassed and discards the answer, so what
// remains is the work itself and any exception. It asks for runner-ups too, making the request the
// same as that of decode_kept.
void StaffDecoder::read_uncached(const Array2<std::uint8_t>& crop) const {
  const Encoded encoded = encode_on(ml::infer_cache::uncached(*encoder_.session), encoder_, crop);
  Ask ask;
  ask.runner_up = true;
  const LoopRun run = loop_run(decoder_, encoded, max_steps_, ask);
  (void)ml::infer_cache::uncached(*decoder_.session).run(run.inputs, run.requested);
}

// Encodes the crop afresh before applying the ask; redecode does the same from an encoding already
// held.
StaffDecoder::Reading StaffDecoder::decode_with(const Array2<std::uint8_t>& crop, const Ask& ask) const {
  return decode_tokens(decoder_, encode(crop), max_steps_, ask);
}

}  // namespace kyv::step10
