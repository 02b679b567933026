// Stand-ins for the fingerprint quality library (libID_Fpr) and the scanner library
// (libID_FprCap). Besides the entry points the program calls, each exports a few control
// functions through which a test scripts the answers and records the calls in order.
// Tests reach the control functions by resolving them from the loaded library.
#pragma once

#if defined(_WIN32) && !defined(_WIN64)
#define FAKE_CALL __stdcall
#else
#define FAKE_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Receives one line per entry-point call, e.g. "LIVESCAN_SetBright(0,160)". Called on the
// thread that made the call; may be null to stop recording.
typedef void (*FakeRecorder)(const char* call);

// libID_Fpr
typedef void (*FakeFpr_SetRecorderFn)(FakeRecorder recorder);
// FP_Begin's answer (1 = ready); 1 after a reset.
typedef void (*FakeFpr_SetBeginResultFn)(int result);
// Scores given out one per FP_GetQualityScore; the last one repeats. After a reset: 80.
typedef void (*FakeFpr_SetScoresFn)(const unsigned char* scores, int count);
typedef void (*FakeFpr_ResetFn)(void);

// libID_FprCap
typedef void (*FakeCap_SetRecorderFn)(FakeRecorder recorder);
// LIVESCAN_Init's answer (1 = ready); 1 after a reset.
typedef void (*FakeCap_SetInitResultFn)(int result);
// The image LIVESCAN_GetFPRawData copies out (size bytes, at most one 256 x 360 scan); a null
// image restores the built-in synthetic fingerprint.
typedef void (*FakeCap_SetRawImageFn)(const unsigned char* image, int size);
typedef void (*FakeCap_ResetFn)(void);

#ifdef __cplusplus
}
#endif
