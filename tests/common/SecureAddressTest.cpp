#include "common/SecureAddress.h"
#include "common/Error.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(SecureAddress, PasswordsGoOnlyToHttpsOrThisMachine) {
    struct Case {
        const char *url;
        bool accepted;
    };
    for (const Case c :
         {Case{"https://channel.example/UpdateInventory", true}, Case{"HTTPS://channel.example:8443/x", true},
          Case{"http://127.0.0.1:8080/availpro/GetBooking", true}, Case{"http://127.4.5.6/x", true},
          Case{"http://localhost/x", true}, Case{"http://[::1]:9000/x", true},
          Case{"http://channel.example/UpdateInventory", false}, Case{"http://10.0.0.5/x", false},
          Case{"ftp://channel.example/x", false}, Case{"channel.example/x", false}}) {
        EXPECT_EQ(plainTextAddressProblem(QString::fromLatin1(c.url)).isEmpty(), c.accepted) << c.url;
    }
    try {
        requireSecureAddress(QStringLiteral("http://channel.example/gb"), QStringLiteral("URL GetBooking"));
        FAIL();
    } catch (const Error &e) {
        EXPECT_TRUE(
            e.message().startsWith(QStringLiteral("URL GetBooking refusée (http://channel.example/gb) : ")));
    }
}
