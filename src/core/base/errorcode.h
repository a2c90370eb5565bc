#pragma once

// Kept free of Qt: the platform files of the device seam map their native codes to it.

namespace lan9500 {

// Kind of a failure, next to its text. The code decides (an abort is recognised by Aborted, never
// by its text); the text is what the user reads.
enum class ErrorCode {
    None,            // success
    Aborted,         // broken off by abort or cancellation; no further exchange of the call was sent
    TimedOut,        // the dongle did not answer, or stayed locked, within the call's time-out; the call
                     // was broken off as by an abort
    NotFound,        // the driver's device is not there (not installed, dongle unplugged)
    AccessDenied,    // the system refused access (administrator rights missing)
    DeviceFailure,   // the device-control call failed for another reason
    DriverStatus,    // the driver answered with a failure status word
    InvalidRequest,  // the request did not fit the driver's buffer
    MissingValue,    // an expected registry value is not there
    ValueUnchanged,  // a registry write did not take effect
    Other,           // any other failure
};

}  // namespace lan9500
