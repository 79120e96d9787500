// Zip64Value.h -- a header field that holds either its value or a marker that sends the reader to
// the value's 64-bit copy in a zip64 record.
#pragma once

#include <cstdint>
#include <memory>

// The zip64 record's value when the held field carries the marker and the record exists; else
// the held field.
template <typename Held, typename Record, typename Wide>
uint64_t WideValue(Held held, Held marker, const std::unique_ptr<Record>& record, Wide Record::*field)
{
    return held == marker && record ? static_cast<uint64_t>((*record).*field) : held;
}

// A value below the marker goes to the held field and leaves the record as it is; a larger one
// goes to the record (created on need) and the held field gets the marker.
template <typename Held, typename Record, typename Wide>
void SetWideValue(Held& held, Held marker, uint64_t value, std::unique_ptr<Record>& record, Wide Record::*field)
{
    if (value < marker) {
        held = static_cast<Held>(value);
        return;
    }
    if (!record) {
        record = std::make_unique<Record>();
    }
    (*record).*field = static_cast<Wide>(value);
    held = marker;
}
