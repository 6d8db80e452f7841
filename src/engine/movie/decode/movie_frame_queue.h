// The frames an MP4 decoder thread has finished and the requests of the movie code, shared by the
// CPU and the GPU decoders. The movie code takes frames by index; a frame that is not queued
// moves the decoder there (a seek request), unless it is already requested or it is the frame
// being built while nothing is queued. The thread waits while the queue is full, or at the end of
// a movie that does not wrap, until a frame is taken, a seek is asked or it is told to stop.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

template <class Frame>
struct MovieFrameQueue {
    std::mutex lock;
    std::condition_variable changed;  // broadcast on every change of the fields below
    std::deque<Frame> frames;         // oldest first; each has an index
    int32_t next = 0;                 // the frame the thread is building
    int32_t seek = -1;                // the frame asked for, -1 none
    bool stop = false;

    // Hands the queued frame to `take` (with it, every older frame leaves the queue) and answers
    // true; else false, after making the index the seek request where the protocol says so.
    template <class Take>
    bool takeFrame(int32_t index, Take take) {
        std::unique_lock hold(lock);
        for (auto it = frames.begin(); it != frames.end(); ++it) {
            if (it->index != index) continue;
            take(*it);
            frames.erase(frames.begin(), it + 1);
            hold.unlock();
            changed.notify_all();
            return true;
        }
        if (index != seek && (!frames.empty() || index != next)) {
            seek = index;
            hold.unlock();
            changed.notify_all();
        }
        return false;
    }

    // On the thread, holding the lock: waits for work before frame i of count; false to stop.
    bool waitForWork(std::unique_lock<std::mutex>& hold, size_t limit, int32_t i, int32_t count, bool wrap) {
        changed.wait(hold, [&] { return stop || seek >= 0 || (frames.size() < limit && (i < count || wrap)); });
        return !stop;
    }

    // On the thread, holding the lock: the frame built, queued unless a seek came meanwhile.
    void finished(Frame&& frame, int32_t* i) {
        if (seek < 0) frames.push_back(std::move(frame));
        next = ++*i;
        changed.notify_all();
    }

    void requestStop() {
        {
            std::lock_guard hold(lock);
            stop = true;
        }
        changed.notify_all();
    }
};
