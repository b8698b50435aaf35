// Names and defaults of the probe plug-in, shared by the plug-in and its tests.
#pragma once

namespace qv_probe {

constexpr const char* kPluginId = "com.quorvandel.test.probe";
constexpr unsigned int kVersionMajor = 1;
constexpr unsigned int kVersionMinor = 3;
constexpr const char* kLabel = "Probe";
constexpr const char* kShortLabel = "Probe";
constexpr const char* kLongLabel = "Quorvandel probe";
constexpr const char* kGrouping = "Quorvandel/Testing";
constexpr const char* kDescription = "Scales the source by a gain; exercises the OpenFX layer.";

constexpr const char* kClipExtra = "Extra";

constexpr const char* kPageMain = "Main";
constexpr const char* kGroupTesting = "testing";
constexpr const char* kParamGain = "gain";
constexpr const char* kParamPosition = "position";
constexpr const char* kParamSwap = "swap";
constexpr const char* kParamTint = "tint";
constexpr const char* kParamMarkerColour = "markerColour";
constexpr const char* kParamNote = "note";
constexpr const char* kParamReset = "reset";
constexpr const char* kParamScratch = "scratch";
constexpr const char* kParamFail = "fail";

constexpr double kGainDefault = 1.0;
constexpr double kGainMax = 100.0;
constexpr double kPositionDefaultX = 40.0;
constexpr double kPositionDefaultY = 30.0;
constexpr double kMarkerDefault[4] = {1.0, 0.0, 0.0, 1.0};
constexpr const char* kNoteDefault = "probe";
constexpr int kScratchDefault = 64;  // KiB of image memory held during a render

// "fail" choice: 0-based option indices.
constexpr const char* kFailOptions[] = {"none", "failed", "memory"};
constexpr int kFailNone = 0;
constexpr int kFailFailed = 1;
constexpr int kFailMemory = 2;

// Half the side of the overlay's square, in screen pixels.
constexpr double kMarkerHalfSize = 4.0;

}  // namespace qv_probe
