#pragma once
// Tools and daemons of the test kit (qpdf, poppler-utils, cupsd with
// CUPS-PDF, pulseaudio, desktop-file-validate …) are installed by
// `make test` through scripts/deps.sh, which also sets KV_TEST_KIT=1 for
// the run. There a missing tool is a failure: a test that skipped would let
// a regression land green. A developer who runs one test by hand on a
// machine without the kit gets a skip that says what is missing.

#include <QString>
#include <QTest>

#define KV_REQUIRE_KIT(cond, why)                                                                                      \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            const QString kvKitWhy_ = (why);                                                                           \
            if (qEnvironmentVariableIntValue("KV_TEST_KIT"))                                                           \
                QFAIL(qPrintable(QStringLiteral("missing from the test kit: ") + kvKitWhy_));                          \
            QSKIP(qPrintable(kvKitWhy_ + QStringLiteral(" (run by hand without the test kit)")));                      \
        }                                                                                                              \
    } while (false)
