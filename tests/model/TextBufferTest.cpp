// The fast text writer must give exactly the bytes of a default-formatted std::ostream.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include "FakeNodeSystem.h"
#include "ModelTestSupport.h"
#include "TextBuffer.h"
#include "TextFileStorage.h"

namespace {

// A fresh stream per value keeps the default format: six significant digits, with the exponent
// form chosen by magnitude.
std::string viaStream(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

std::string viaBuffer(double v) {
  TextBuffer b;
  b << v;
  return b.str();
}

}  // namespace

// The values sit where the default format changes its mind. 999999 stays plain but 1000000 becomes
// 1e+06, and 0.0001 stays plain but 0.00001 becomes 1e-05. 123456.5 and 123457.5 are exact ties at
// the sixth digit, and 999999.5 carries into a seventh digit and so changes notation. Signed
// zeros, subnormals, infinities and NaN have spellings of their own.
TEST(TextBuffer, matchesTheStreamOnAwkwardValues) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double values[] = {0.0,
                           -0.0,
                           1.0,
                           -7.0,
                           100000.0,
                           999999.0,
                           1000000.0,
                           1e-5,
                           1e-4,
                           0.0001234,
                           123456.5,
                           123457.5,
                           1e21,
                           -1e21,
                           0.1,
                           1.0 / 3,
                           2.5e-300,
                           4.9e-324,
                           2.2250738585072014e-308,
                           std::numeric_limits<double>::max(),
                           -std::numeric_limits<double>::max(),
                           inf,
                           -inf,
                           nan,
                           -nan,
                           0.015,
                           14.985,
                           999999.5,
                           9.999995,
                           9.9999949,
                           0.00001,
                           5e-5,
                           1234567.0};
  for (double v : values) EXPECT_EQ(viaBuffer(v), viaStream(v)) << "value bits of " << viaStream(v);
}

TEST(TextBuffer, matchesTheStreamOnRandomBitPatterns) {
  // The fixed seed makes a failure repeatable.
  std::mt19937_64 random(20261222);
  for (int i = 0; i < 200000; ++i) {
    const uint64_t bits = random();
    double v;
    // Copying the bytes reinterprets them as a double without breaking aliasing rules. Random
    // patterns reach huge and tiny exponents, and can also give NaN.
    std::memcpy(&v, &bits, sizeof v);
    ASSERT_EQ(viaBuffer(v), viaStream(v)) << "bits " << bits;
    // Values of the sizes simulations produce, where rounding to six digits is most often decided.
    const double scaled =
        std::ldexp(static_cast<double>(bits >> 11) / 9007199254740992.0, static_cast<int>(bits % 80) - 40);
    // The top 53 bits divided by 2^53 give a fraction in [0, 1), which is scaled by a power of two
    // from -40 to 39. For example, a fraction of 0.5 with bits % 80 = 43 becomes 0.5 * 2^3 = 4.
    ASSERT_EQ(viaBuffer(scaled), viaStream(scaled)) << "scaled bits " << bits;
  }
}

TEST(TextBuffer, integersAndTextPassThrough) {
  TextBuffer b;
  b << "node_count " << size_t{0} << ' ' << std::numeric_limits<size_t>::max() << '\n';
  // Integers must keep all their digits; formatted as a double, the largest size_t would shrink to
  // 1.84467e+19.
  EXPECT_EQ(b.str(), "node_count 0 18446744073709551615\n");
}

// A whole solution file written through the buffer equals one written with the stream, byte for byte.
TEST(TextBuffer, solutionFileEqualsTheStreamFormatting) {
  auto sys = std::make_shared<FakeNodeSystem>();
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> spread(-50.0, 50.0);
  // The factors 1e-6, 1e7 and 1e-9 bring both plain and exponent notation into each frame. The
  // order in which the random arguments are drawn does not matter, since the expected text is read
  // back from the nodes.
  for (int i = 0; i < 300; ++i)
    sys->addNode(1.0, dvec3(spread(random), spread(random) * 1e-6, spread(random) * 1e7),
                 dvec3(spread(random), 0.0, -spread(random) * 1e-9));
  sys->node(3)->addAttribute('A');
  sys->links = {{0, 1}, {1, 2}, {2, 299}};
  const model_test::TempFile file(".sol");
  const std::string& name = file.path;
  std::ostringstream expected;
  {
    TextFileStorage storage(sys, name, false);
    storage.writeHeader(0, 15, 0.015);
    // Origin ids are each preceded by a space, and no newline follows the last link, because each
    // frame brings its own "\n\n" in front.
    expected << "start_time " << 0.0 << '\n'
             << "end_time " << 15.0 << '\n'
             << "step " << 0.015 << '\n'
             << "node_count " << 300 << '\n'
             << "origin_node_count " << 1 << '\n'
             << " 3\nlink_count 3\n0 1\n1 2\n2 299";
    gsl::vector y(sys->getDimension());
    double t = 0;
    for (int frame = 0; frame < 50; ++frame, t += 0.015) {
      // The nodes are moved before storePoint(), and the expected text is taken from them
      // afterwards. `y` is never filled: the frame's numbers come from the nodes.
      for (auto& n : sys->nodes) n->updateWithNewState(n->getPosition() * 1.001, n->getVelocity() - 0.5);
      ASSERT_TRUE(storage.storePoint(t, y));
      expected << "\n\nframe " << t;
      for (auto& n : sys->nodes) {
        const dvec3 p = n->getPosition(), v = n->getVelocity();
        expected << '\n'
                 << n->getId() << ' ' << p.x << ' ' << p.y << ' ' << p.z << ' ' << v.x << ' ' << v.y << ' ' << v.z;
      }
    }
    ASSERT_TRUE(storage.finish());
  }
  const std::string written = model_test::readFile(name);
  // Comparing inside EXPECT_TRUE reports just the two sizes on failure instead of printing both
  // files.
  EXPECT_TRUE(written == expected.str()) << "sizes " << written.size() << " and " << expected.str().size();
}
