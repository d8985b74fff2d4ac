/*
 * Gives each row a fresh board, applies its writes, then compares whichever bank windows the row
 * expects; a mismatch doesn't stop later rows.
 */
#include "fixture.hpp"

#include <gtest/gtest.h>

namespace makers {

void check_layouts(const std::vector<Layout>& rows) {
  for (const Layout& r : rows) {
    SCOPED_TRACE(r.name);
    tessaron::BoardPtr b = board(r.mapper, r.submapper);
    write(*b, r.writes);
    if (r.prg) {
      EXPECT_EQ(prg(*b), *r.prg);
    }
    if (r.chr) {
      EXPECT_EQ(chr(*b), *r.chr);
    }
    if (r.pages) {
      EXPECT_EQ(pages(*b), *r.pages);
    }
  }
}

}  // namespace makers
