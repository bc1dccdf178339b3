#pragma once
// The start shared by the in-process tests on a client with two scans (support/scanpair.h):
// the program's data folder under the test's own folder, with the pair seeded in it.
#include <QString>

#include <gtest/gtest.h>

#include <optional>

#include "core/system/bodypartchoosebackends.h"
#include "core/system/execontrol.h"
#include "core/system/filepathfun.h"
#include "support/scanpair.h"
#include "support/testsupport.h"

namespace scanpair {

// Clears the settings, points the program's data folder at `root`/ORVEX, chooses the face
// and seeds the client there (the database connection is left pointing at it). Fails, with
// the reason, when the pair cannot be written.
inline ::testing::AssertionResult seedProgramData(const QString& root, Client* client, const Options& options = {}) {
    testsupport::clearSettings();
    ExeControl::writeAppSettingValue(QStringLiteral("dataStorageDirectory"), root + "/ORVEX");
    BodyPartChooseBackends::setQelReconType(1);
    QString error;
    std::optional<Client> seeded = seed(getDataStorageDirectory(), options, &error);
    if (!seeded) return ::testing::AssertionFailure() << error.toStdString();
    *client = *seeded;
    return ::testing::AssertionSuccess();
}

}  // namespace scanpair
