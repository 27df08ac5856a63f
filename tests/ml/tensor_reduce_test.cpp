// Tensors (content rule, shared views) and the two output reductions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ml/reduce.hpp"
#include "ml/session.hpp"
#include "test_support.hpp"

namespace kyv::ml {
namespace {

// Builds a tensor that views memory it shares instead of holding its own bytes. The values move
// into a vector held by a shared_ptr, and data points into that vector's buffer, so the pointer
// stays good as long as some copy of owner lives. The size is in bytes: three floats give 12.
Tensor view_of(std::string name, std::vector<std::int64_t> shape, std::vector<float> values) {
  auto held = std::make_shared<std::vector<float>>(std::move(values));
  Tensor t;
  t.name = std::move(name);
  t.shape = std::move(shape);
  t.owner = held;
  t.data = reinterpret_cast<const std::uint8_t*>(held->data());
  t.size = held->size() * sizeof(float);
  return t;
}

TEST(Tensor, ContentIsTheViewWheneverAnOwnerIsSet) {
  // The view is empty on purpose: the owner is set while the size is 0. A rule that looked at the
  // size to choose between view and bytes would return the four bytes set next.
  Tensor t = view_of("v", {0}, {});
  t.bytes = {1, 2, 3, 4};  // ignored: the tensor has an owner
  EXPECT_TRUE(t.content().empty());

  Tensor owned = f32_tensor("o", {2}, {1.0f, 2.0f});
  EXPECT_EQ(owned.content().size(), 8u);
}

TEST(Tensor, ACopyKeepsTheViewedMemoryAlive) {
  // A weak_ptr watches the buffer without counting as an owner. When the inner block ends, t is
  // gone and the owner inside copy is what keeps the values readable.
  std::weak_ptr<const void> watch;
  Tensor copy;
  {
    Tensor t = view_of("v", {3}, {1.0f, 2.0f, 3.0f});
    watch = t.owner;
    copy = t;
  }
  ASSERT_FALSE(watch.expired());
  EXPECT_EQ(values_of<float>(copy), (std::vector<float>{1.0f, 2.0f, 3.0f}));
  // Overwriting the copy drops the last strong reference. Were any other reference still held,
  // watch would not have expired.
  copy = Tensor{};
  EXPECT_TRUE(watch.expired());
}

TEST(Tensor, ElementCountRefusesNegativeAndOverflowingShapes) {
  // A shape without dimensions is a scalar, and the empty product is 1.
  EXPECT_EQ(element_count(std::vector<std::int64_t>{}), 1u);
  EXPECT_EQ(element_count(std::vector<std::int64_t>{2, 3}), 6u);
  // The zero comes after two factors whose product, 2^80, does not fit 64 bits. The count is still
  // 0, so an overflow met on the way must not refuse the shape by itself.
  EXPECT_EQ(element_count(std::vector<std::int64_t>{1LL << 40, 1LL << 40, 0}), 0u);
  // Two negatives multiply to a plausible 1, so each dimension has to be checked, not just the
  // product.
  EXPECT_FALSE(element_count(std::vector<std::int64_t>{-1, -1}));
  EXPECT_FALSE(element_count(std::vector<std::int64_t>{1LL << 40, 1LL << 40}));
}

TEST(ClassArgmax, TiesGoToTheLowestClassAndNanNeverWins) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // [1, 3, 2, 2]: per pixel, classes 0, 1, 2.
  // pixel 0: 1 and 2 tie above 0 -> 1; pixel 1: class 2 wins; pixel 2: NaN in
  // class 0 keeps 0; pixel 3: NaN in class 1 is skipped, class 2 wins.
  std::vector<float> scores = {0, 0, nan, 0,    //
                               5, 1, 9,   nan,  //
                               5, 7, 9,   3};
  // Scores are laid out class by class: class k of pixel p sits at k * 4 + p. Pixel 3 therefore
  // reads entries 3, 7 and 11, which are 0, NaN and 3, and yields 2.
  auto out = reduce_outputs(Reduction::class_argmax, {f32_tensor("seg", {1, 3, 2, 2}, scores)});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].name, "seg.class");
  EXPECT_EQ(out[0].shape, (std::vector<std::int64_t>{1, 2, 2}));
  EXPECT_EQ(out[0].dtype, DType::u8);
  // The result is new data held in bytes. With an owner set, content() would ignore those bytes.
  EXPECT_FALSE(out[0].owner);
  EXPECT_EQ(out[0].bytes, (std::vector<std::uint8_t>{1, 2, 0, 2}));
}

TEST(ClassArgmax, ReducesEveryImageOfABatchUpTo256Classes) {
  // Each image is a single pixel, so class k of image n is at n * 256 + k. Class 255 is the
  // highest index a byte can hold.
  std::vector<float> scores(2 * 256, 0.0f);
  scores[255] = 1.0f;       // image 0: class 255
  scores[256 + 17] = 1.0f;  // image 1: class 17
  auto out = reduce_outputs(Reduction::class_argmax, {f32_tensor("s", {2, 256, 1, 1}, scores)});
  EXPECT_EQ(out[0].bytes, (std::vector<std::uint8_t>{255, 17}));

  // With one class the index is 0 whatever the scores; 3 and 4 belong to two different pixels.
  auto one = reduce_outputs(Reduction::class_argmax, {f32_tensor("s", {1, 1, 1, 2}, {3.0f, 4.0f})});
  EXPECT_EQ(one[0].bytes, (std::vector<std::uint8_t>{0, 0}));
}

TEST(LastAxisArgmax, GivesIndicesThenMaximaNamedAfterTheTensor) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The rows are {1, 5, 5}, {7, 2, 9} and {NaN, 4, 8}. The tie goes to index 1, the second row
  // gives index 2, and a NaN in first place stays, since nothing compares greater than it.
  auto out = reduce_outputs(Reduction::last_axis_argmax, {f32_tensor("logits", {3, 3}, {1, 5, 5, 7, 2, 9, nan, 4, 8})});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].name, "logits.argmax");
  EXPECT_EQ(out[0].dtype, DType::i64);
  EXPECT_EQ(out[0].shape, (std::vector<std::int64_t>{3}));
  EXPECT_EQ(values_of<std::int64_t>(out[0]), (std::vector<std::int64_t>{1, 2, 0}));
  EXPECT_EQ(out[1].name, "logits.max");
  EXPECT_EQ(out[1].dtype, DType::f32);
  auto maxima = values_of<float>(out[1]);
  EXPECT_EQ(maxima[0], 5.0f);
  EXPECT_EQ(maxima[1], 9.0f);
  // NaN is unequal even to itself, so the maxima are checked one at a time and not as a whole
  // vector.
  EXPECT_TRUE(std::isnan(maxima[2]));

  // One dimension: the empty shape and one row; any code but 0 and 2 reduces this way.
  auto flat = reduce_outputs(static_cast<Reduction>(7), {f32_tensor("v", {4}, {0, 3, 1, 3})});
  EXPECT_TRUE(flat[0].shape.empty());
  EXPECT_EQ(values_of<std::int64_t>(flat[0]), (std::vector<std::int64_t>{1}));

  // No rows is valid input as long as the last axis is not zero: both outputs come back empty. The
  // shape {3, 0} is refused instead, because its three rows would have no maximum.
  auto empty = reduce_outputs(Reduction::last_axis_argmax, {f32_tensor("e", {0, 4}, {})});
  EXPECT_TRUE(empty[0].content().empty());
  EXPECT_TRUE(empty[1].content().empty());
}

TEST(Reductions, RefuseTensorsTheyCannotReduce) {
  struct Case {
    Reduction reduction;
    Tensor tensor;
    std::string message;
  };
  // Most cases break one rule by the smallest step. 257 classes need index 256, one past a byte;
  // [1, 2, 4, 4] needs 32 floats or 128 bytes and gets 124; five values do not divide into rows of
  // three.
  const std::vector<Case> cases = {
      {Reduction::class_argmax, f32_tensor("t", {4, 4}, std::vector<float>(16)),
       "tensor `t` is not the [N, C, H, W] a class argmax reduces"},
      {Reduction::class_argmax, f32_tensor("t", {1, 0, 4, 4}, {}), "tensor `t` has no classes"},
      {Reduction::class_argmax, f32_tensor("t", {1, 257, 1, 1}, std::vector<float>(257)),
       "tensor `t` has more classes than a byte index holds"},
      {Reduction::class_argmax, i64_tensor("t", {1, 2, 1, 1}, {1, 2}), "tensor `t` is not f32"},
      {Reduction::class_argmax,
       make_tensor<std::uint8_t>("t", {1, 2, 4, 4}, DType::f32, std::vector<std::uint8_t>(124)),
       "tensor `t` does not fill [N, C, H, W]"},
      {Reduction::last_axis_argmax, f32_tensor("t", {}, {1.0f}), "tensor `t` has no axis to reduce"},
      {Reduction::last_axis_argmax, f32_tensor("t", {3, 0}, {}),
       "tensor `t` has a zero last axis, so it has no maximum"},
      {Reduction::last_axis_argmax, i64_tensor("t", {2}, {1, 2}), "tensor `t` is not f32, so it has no maximum"},
      {Reduction::last_axis_argmax, f32_tensor("t", {2, 3}, {1, 2, 3, 4, 5}),
       "tensor `t` is not a multiple of its last axis"},
  };
  for (const auto& c : cases) {
    try {
      reduce_outputs(c.reduction, {c.tensor});
      // ADD_FAILURE records the miss and lets the loop go on, so one run reports every case that
      // was wrongly accepted.
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(Reductions, NoneReturnsTheTensorsAsGiven) {
  Tensor v = view_of("v", {2}, {1.0f, 2.0f});
  // The address is noted before the call; finding it again in the output shows that the view was
  // passed through and its values were not copied.
  const auto* data = v.data;
  auto out = reduce_outputs(Reduction::none, {v, f32_tensor("o", {1}, {3.0f})});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].data, data);
  EXPECT_EQ(out[0].owner, v.owner);
  EXPECT_EQ(out[1].name, "o");
}

TEST(Session, TheReducingRunIsThePlainRunThenTheReduction) {
  // The fake ignores its inputs and names its tensor after the requested output, which is how the
  // reduced name becomes "y.class". Its one pixel scores 1 and 2 for two classes, so the argmax is
  // 1.
  test::FakeSession s({"x"}, {"y"}, [](const auto&, const auto& names) {
    return std::vector<Tensor>{f32_tensor(names[0], {1, 2, 1, 1}, {1.0f, 2.0f})};
  });
  Session& session = s;
  auto plain = session.run({}, {"y"});
  auto none = session.run({}, {"y"}, Reduction::none);
  EXPECT_EQ(plain[0].bytes, none[0].bytes);
  auto reduced = session.run({}, {"y"}, Reduction::class_argmax);
  EXPECT_EQ(reduced[0].name, "y.class");
  EXPECT_EQ(reduced[0].bytes, (std::vector<std::uint8_t>{1}));
}

}  // namespace
}  // namespace kyv::ml
