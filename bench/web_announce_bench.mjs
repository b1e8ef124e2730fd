// SPDX-License-Identifier: GPL-2.0-or-later
// From each die's picture to its line in the live region, in headless
// chromium: the page's presents and the live region's new lines are
// stamped with performance.now() as they happen (the presents by a wrapper
// around the page's present, the lines by a MutationObserver); the present
// that first puts a die at rest (its rectangle reaching row 131 of a slot) is
// paired with the die's line. DEALS deals at the starting speed.
// Usage: node bench/web_announce_bench.mjs WEB_BUILD_DIR
import { losingDeal, openBrowser } from '../tests/web/browser.mjs';

const DEALS = 6;
const FRAME_MS = 16.7;
const { buildDir, browser, serveDirectory } = await openBrowser(['index.html', 'keilo.js', 'keilo.wasm']);
const server = await serveDirectory(buildDir);
try {
  const page = await browser.newPage({ viewport: { width: 1000, height: 800 } });
  // A first deal without a win leaves the turn at the deal: any key goes on.
  await page.goto(`http://127.0.0.1:${server.address().port}/index.html?timeOfDay=${losingDeal().timeOfDay}`);
  await page.waitForFunction(() => document.getElementById('keilo-said').childNodes.length >= 3);
  await page.evaluate(() => {
    window.landings = [];
    window.dieLines = [];
    const present = KeiloPage.present;
    KeiloPage.present = (pointer, x, y, width, height) => {
      present(pointer, x, y, width, height);
      const bottom = y + height - 1;
      if (y > 50 && y <= 131 && bottom >= 131 && bottom <= 140 &&
          [190, 290, 390].some((slot) => x <= slot + 15 && slot + 15 < x + width)) {
        window.landings.push(performance.now());
      }
    };
    new MutationObserver((changes) => {
      const now = performance.now();
      for (const change of changes) {
        for (const node of change.addedNodes) if (/^[1-6]$/.test(node.textContent)) window.dieLines.push(now);
      }
    }).observe(document.getElementById('keilo-said'), { childList: true });
  });
  for (let deal = 1; deal <= DEALS; ++deal) {
    await page.keyboard.press('Space');
    await page.waitForFunction((n) => window.dieLines.length >= n, 3 * deal, { timeout: 20000 });
    await page.waitForTimeout(300);
    // V collects a win or ends the wait after none.
    await page.keyboard.press('v');
    await page.waitForTimeout(2500);
  }
  const { landings, dieLines } = await page.evaluate(() => ({ landings: window.landings, dieLines: window.dieLines }));
  if (landings.length !== dieLines.length || landings.length === 0) {
    throw new Error(`${landings.length} dice seen landing, ${dieLines.length} told`);
  }
  const gaps = dieLines.map((at, i) => at - landings[i]).sort((a, b) => a - b);
  const worst = Math.max(...gaps.map(Math.abs));
  const ms = (value) => `${value >= 0 ? '+' : ''}${value.toFixed(2)} ms`;
  console.log(`die's picture to its line in the live region, ${gaps.length} dice: median ${ms(gaps[gaps.length >> 1])}, ` +
    `range ${ms(gaps[0])} .. ${ms(gaps[gaps.length - 1])} (within one frame of ${FRAME_MS} ms: ${worst <= FRAME_MS ? 'yes' : 'NO'})`);
} finally {
  await browser.close();
  server.close();
}
