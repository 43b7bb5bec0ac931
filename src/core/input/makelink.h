#pragma once

#include "call/recordend.h"
#include "input/calllink.h"
#include "input/inputsettings.h"
#include "input/recordsink.h"

#include <memory>
#include <QRegularExpression>

// The link the settings choose, with their settings applied, cutting records at `recordEnd`. A
// folder's records go to `files` with their progress, its title lines matched by `title`; with
// no `files` a folder cannot be read and this throws Failure.
std::unique_ptr<CallLink> makeLink(const InputSettings &settings, const RecordEnd &recordEnd,
                                   RecordSink *files = nullptr,
                                   const QRegularExpression &title = {});
