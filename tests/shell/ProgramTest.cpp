/*
 * Checks that startupErrorText names the exception's class, the module and the address in
 * uppercase hexadecimal without a prefix, then gives the message with a period appended.
 */
#include "shell/Project1.h"

#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace lanchat {
namespace {

TEST(StartupError, NamesTheClassTheModuleAndTheMessage) {
    const void* address = reinterpret_cast<const void*>(0x1234ABCD);
    EXPECT_EQ(
        startupErrorText(EStringListError("List index out of bounds (-1)"), "lanchat", address),
        QStringLiteral("Exception EStringListError in module lanchat at 1234ABCD.\n"
                       "List index out of bounds (-1)."));
    EXPECT_EQ(startupErrorText(Exception("Unable to write to Names.prm."), "lanchat", address),
              QStringLiteral("Exception Exception in module lanchat at 1234ABCD.\n"
                             "Unable to write to Names.prm."));
    // A standard exception that is not an Exception is still reported under the class name
    // Exception.
    EXPECT_EQ(startupErrorText(std::runtime_error("bad"), "lanchat", address),
              QStringLiteral("Exception Exception in module lanchat at 1234ABCD.\nbad."));
}

}  // namespace
}  // namespace lanchat
