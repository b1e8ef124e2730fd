// SPDX-License-Identifier: GPL-2.0-or-later
// The page's sound output on the audio thread: plays the blocks of samples
// that the program renders on the main thread (page.js). It keeps a queue of
// them and asks for more as soon as the queue is below its size, so that the
// main thread, which renders only between the program's own steps, has the
// whole queue's length of time to answer. A quantum that finds the queue dry
// plays silence and counts as a gap.
class KeiloSound extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.blockFrames = options.processorOptions.blockFrames;
    this.queueFrames = options.processorOptions.queueFrames;
    this.blocks = [];
    this.offset = 0;
    this.queued = 0;
    this.asked = 0;
    this.playing = false;
    this.gaps = 0;
    this.port.onmessage = (event) => {
      this.blocks.push(event.data);
      this.queued += event.data.length;
      this.asked -= event.data.length;
      this.playing = true;
    };
    this.askForMore();
  }

  // Asks for whole blocks up to the queue's size, counting those asked for
  // and not yet come.
  askForMore() {
    const blocks = Math.floor((this.queueFrames - this.queued - this.asked) / this.blockFrames);
    if (blocks < 1) return;
    this.asked += blocks * this.blockFrames;
    this.port.postMessage({ blocks, gaps: this.gaps });
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    let filled = 0;
    while (filled < out.length && this.blocks.length > 0) {
      const block = this.blocks[0];
      const count = Math.min(out.length - filled, block.length - this.offset);
      out.set(block.subarray(this.offset, this.offset + count), filled);
      filled += count;
      this.offset += count;
      this.queued -= count;
      if (this.offset === block.length) {
        this.blocks.shift();
        this.offset = 0;
      }
    }
    if (filled < out.length) {
      out.fill(0, filled);
      if (this.playing) ++this.gaps;
    }
    this.askForMore();
    return true;
  }
}

registerProcessor('keilo-sound', KeiloSound);
