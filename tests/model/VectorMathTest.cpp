// Checked access and checked strided views over GSL vectors.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "CaseTable.h"
#include "VectorMath.h"

// Checks that element access and view construction over GSL vectors throw on a bad index or shape
// instead of going through. A table of offset, stride and length triples settles which exception
// each bad view gives, for the writable and the const view alike. The remaining tests show that
// views share storage with the vector or raw array beneath them and leave it intact when they end.
TEST(VectorMath, elementAccessIsCheckedAtTheEnd) {
  gsl::vector v(4);
  EXPECT_EQ(v.size(), 4u);
  EXPECT_EQ(v.at(3), 0.0);  // zero-filled
  v[3] = 2.5;
  EXPECT_EQ(v.at(3), 2.5);
  EXPECT_THROW(v.at(4), gsl::out_of_range);
  EXPECT_THROW(v[4], gsl::out_of_range);
  const gsl::base_const_vector& c = v;
  EXPECT_EQ(c[3], 2.5);
  EXPECT_THROW(c.at(4), gsl::out_of_range);
}

// A failed check names the file and line of the check and what failed.
TEST(VectorMath, failedChecksSayWhere) {
  gsl::vector v(4);
  // regex_match has to cover the whole message, so it must start with the bare file name, without
  // a directory, and hold some text after the line number.
  const std::regex place(R"(VectorMath\.h:\d+: .+)");
  try {
    v.at(4);
    // This failure is not fatal, so the view check below still runs when no exception comes.
    ADD_FAILURE() << "no exception";
  } catch (const gsl::out_of_range& e) {
    EXPECT_TRUE(std::regex_match(e.what(), place)) << e.what();
    EXPECT_NE(std::string(e.what()).find("index out of range"), std::string::npos) << e.what();
  }
  try {
    // The last element would be 0 + 6 * (2 - 1) = 6, past the four there are.
    gsl::vector_view(v, 0, 6, 2);
    ADD_FAILURE() << "no exception";
  } catch (const gsl::check_error& e) {
    EXPECT_TRUE(std::regex_match(e.what(), place)) << e.what();
  }
}

TEST(VectorMath, zeroLengthVectorIsRefused) { EXPECT_THROW(gsl::vector v(0), gsl::bad_size); }

struct ViewCase : testsupport::NamedCase {
  size_t size, offset, stride, n;
  int expected;  // 0 fits, 1 out_of_range, 2 bad_size
};
using ViewChecks = testsupport::CaseTable<ViewCase>;

TEST_P(ViewChecks, throwTheDocumentedException) {
  const ViewCase& c = GetParam();
  gsl::vector v(c.size);
  // Construction sits in a lambda so that it happens inside the EXPECT macros, which then see the
  // exception.
  auto make = [&] { gsl::vector_view view(v, c.offset, c.stride, c.n); };
  auto makeConst = [&] { gsl::vector_const_view view(v, c.offset, c.stride, c.n); };
  switch (c.expected) {
    case 0:
      EXPECT_NO_THROW(make());
      EXPECT_NO_THROW(makeConst());
      break;
    case 1:
      EXPECT_THROW(make(), gsl::out_of_range);
      EXPECT_THROW(makeConst(), gsl::out_of_range);
      break;
    default:
      EXPECT_THROW(make(), gsl::bad_size);
      EXPECT_THROW(makeConst(), gsl::bad_size);
  }
}

// A view's last element is offset + stride * (n - 1), which must be below size: 5 + 6 * 2 = 17
// fits in 18, while n = 4 gives 23. With n = 0 and offset 6 the sum is 0, so the end check passes
// and bad_size is expected instead.
INSTANTIATE_TEST_SUITE_P(Table, ViewChecks,
                         ::testing::Values(ViewCase{"lastNodeSlotFits", 18, 5, 6, 3, 0},
                                           ViewCase{"endsPastTheVector", 18, 5, 6, 4, 1},
                                           ViewCase{"offsetAtSize", 18, 18, 6, 1, 1},
                                           // n = 0 with i < stride wraps i + stride * (n - 1) below size
                                           ViewCase{"emptyBelowStrideWraps", 18, 1, 6, 0, 1},
                                           ViewCase{"emptyAtStride", 18, 6, 6, 0, 2},
                                           ViewCase{"unitStrideTooLong", 6, 2, 1, 5, 1},
                                           // a zero stride passes the end check; the length check catches it
                                           ViewCase{"zeroStrideTooMany", 6, 2, 0, 5, 2}),
                         testsupport::caseName);

TEST(VectorMath, viewWritesThroughAndLeavesTheVectorAlive) {
  gsl::vector v(12);
  {
    // Covers elements 1 and 1 + 6 = 7 of the vector, so ys[2] is refused by the view's own length
    // of 2.
    gsl::vector_view ys(v, 1, 6, 2);
    ys[0] = 3.0;
    ys[1] = 4.0;
    EXPECT_THROW(ys[2], gsl::out_of_range);
  }
  // Read after the view's scope has closed, so a view that released the vector's storage would
  // show up here.
  EXPECT_EQ(v[1], 3.0);
  EXPECT_EQ(v[7], 4.0);
  gsl::vector_const_view view(v, 7, 6, 1);
  EXPECT_EQ(view[0], 4.0);
}

TEST(VectorMath, rawArrayViewsWrapWithoutCopy) {
  double raw[3] = {1.0, 2.0, 3.0};
  // The view refers to raw itself, so the array must outlive it.
  gsl::vector_view view(gsl_vector_view_array(raw, 3));
  view[2] = 9.0;
  EXPECT_EQ(raw[2], 9.0);
  gsl::vector_const_view cview(gsl_vector_const_view_array(raw, 3));
  EXPECT_EQ(cview.at(0), 1.0);
  EXPECT_EQ(cview.size(), 3u);
}
