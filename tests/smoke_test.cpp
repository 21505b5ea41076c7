/*
 * An empty configuration and no arguments must give status 255 and a logged parameter error.
 */
#include "harness.h"
#include <gtest/gtest.h>
TEST(smoke, runs) {
    harness::sandbox sb;
    sb.write("tarnolex.cfg", "");
    auto r = sb.run({});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(harness::stamps(r.log), "--- Tarnolex ! DATE\nhh:mm:ss- Mauvais format des parametres ! (voir TARNOLEX.DOC)\n");
}
