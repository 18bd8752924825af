#pragma once

// How often the monitor pane shows what changed, for all who pace themselves by its frames.
namespace FramePace {

// About one frame of a 60 Hz screen: what the operator does (typing, selecting, scrolling, the
// caret) is painted at most this often.
inline constexpr int operatorFrameMs = 16;
// What the program writes (a board's stream) is painted at most this often: about 30 times a
// second is enough to follow a stream, at half the frames. The serial control gathers what a
// streaming board sends for up to one such frame before it hands it on.
inline constexpr int programFrameMs = 33;

} // namespace FramePace
