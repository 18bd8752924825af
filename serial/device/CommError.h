#pragma once

#include <QString>

#include <optional>

// The error text of a refused operation; empty when it was accepted. The serial control and the
// device below it refuse in the same words.
using CommError = std::optional<QString>;
