#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

// The company logo: a GET without headers of the base address followed by the logo
// path. Nothing is requested for an absent or empty path; bytes only on status 200.
QCoro::Task<std::optional<QByteArray>> fetchLogo(std::optional<QString> logoPath);

// The logo for a document: as fetchLogo, and a path that gave no image is written to the
// debug console, never shown.
QCoro::Task<std::optional<QByteArray>> documentLogo(std::optional<QString> logoPath);
