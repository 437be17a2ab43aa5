#pragma once

// How a booking number reached the station, when known (Offline: kept while
// the database could not be reached, replayed later). The station tells it
// with each submission; the audit trail stores it beside the rows written.
enum class ScanSource { Unknown, Typed, Scanned, Pasted, Offline };
