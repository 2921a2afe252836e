// The profiler's trace against a real reader of the Chrome trace event
// format: the trace engine of the Chrome DevTools performance panel (npm
// @paulirish/trace_engine), on a trace of the real runner playing a small
// project packed by gamepack.
//
//   node trace_test.mjs GAMESHELL GAMEPACK LUABASE NODE_MODULES
import assert from 'node:assert/strict';
import child_process from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [gameshell, gamepack, luabase, nodeModules] = process.argv.slice(2);
if (!gameshell || !gamepack || !luabase || !nodeModules) {
    console.error('usage: node trace_test.mjs GAMESHELL GAMEPACK LUABASE NODE_MODULES');
    process.exit(2);
}
const enginePath = path.resolve(nodeModules, '@paulirish/trace_engine/analyze-trace.mjs');
if (!fs.existsSync(enginePath)) {
    console.error(`@paulirish/trace_engine is not installed in ${nodeModules} (run scripts/install-deps)`);
    process.exit(1);
}
const { analyzeTrace } = await import(pathToFileURL(enginePath).href);

// A game whose every frame spends most of its Lua time in one function.
const GAME = `local Work = require("Game/Work")
LuaGame = {}
local sink = 0
function LuaGame.Start()
  UpdateBeat:Add(function() sink = sink + Work.Hot() + Work.Cold() end)
end
function LuaGame.Destroy() print("sink " .. sink) end
`;
const WORK = `local Work = {}
function Work.Hot()
  local x = 0
  for i = 1, 300000 do x = (x + i * 7) % 1000003 end
  return x
end
function Work.Cold()
  local x = 0
  for i = 1, 30000 do x = (x + i * 3) % 1000003 end
  return x
end
return Work
`;
const FRAMES = 120;

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'gs_trace_'));
try {
    const project = path.join(work, 'project');
    const content = path.join(work, 'content');
    const put = (rel, text) => {
        const file = path.join(project, rel);
        fs.mkdirSync(path.dirname(file), { recursive: true });
        fs.writeFileSync(file, text);
    };
    put('bundles.json', JSON.stringify({ bundles: [
        { name: 'lua/base', assets: ['encodelua/luabase/**'] },
        { name: 'lua/game', assets: ['encodelua/lua/**'], depends: ['lua/base'] },
    ] }));
    put('assets/encodelua/luabase/luabase.lua', fs.readFileSync(luabase));
    put('assets/encodelua/lua/Update/LuaGame.lua', GAME);
    put('assets/encodelua/lua/Game/Work.lua', WORK);
    child_process.execFileSync(gamepack, ['build', project, content, '--quiet'], { stdio: 'inherit' });

    const trace = path.join(work, 'trace.json');
    child_process.execFileSync(gameshell, ['run', content, '--data-dir', path.join(work, 'data'),
        '--prefs', path.join(work, 'prefs.json'), '--frames', String(FRAMES), '--profile', trace],
        { stdio: ['ignore', 'ignore', 'inherit'] });
    const written = JSON.parse(fs.readFileSync(trace, 'utf8')).traceEvents;
    const begins = written.filter(e => e.ph === 'B').length;
    const samples = written.filter(e => e.ph === 'i' && e.cat === 'lua.sample');
    assert.equal(written.filter(e => e.ph === 'E').length, begins, 'every zone that begins ends');

    // The engine reads the whole file without an error and finds the
    // runner's process and its main thread by the names the trace gives.
    const { parsedTrace } = await analyzeTrace(trace);
    const renderer = parsedTrace.data.Renderer;
    assert.equal(renderer.processes.size, 1, 'one process');
    const [, proc] = [...renderer.processes][0];
    const [mainTid, main] = [...proc.threads].find(([, t]) => t.name === 'main') ?? [];
    assert.ok(main, `a thread named "main" among ${[...proc.threads.values()].map(t => t.name)}`);

    // Every zone is one of its entries, none of negative length, and the
    // zones nest as the runner made them: each frame a root, the frame
    // driver's handlers inside their frame.
    assert.equal(main.entries.length, begins, 'every zone an entry');
    for (const e of main.entries) assert.ok(e.dur >= 0, `${e.name} lasts ${e.dur}`);
    const roots = [...main.tree.roots];
    assert.equal(roots.filter(n => n.entry.name === 'Frame').length, FRAMES, 'a root per frame');
    const beats = [];
    const walk = n => { if (n.entry.name === 'UpdateBeat') beats.push(n); n.children.forEach(walk); };
    roots.forEach(walk);
    // (The first frames start the game; the handler runs from then on.)
    assert.ok(beats.length >= FRAMES - 5, `UpdateBeat in the frames after the start (${beats.length})`);
    for (const b of beats) {
        let top = b;
        while (top.parent) top = top.parent;
        assert.equal(top.entry.name, 'Frame', 'UpdateBeat runs inside a frame');
        assert.ok(b.entry.ts >= top.entry.ts && b.entry.ts + b.entry.dur <= top.entry.ts + top.entry.dur,
                  'UpdateBeat lies within its frame');
    }
    const bounds = parsedTrace.data.Meta.traceBounds;
    assert.ok(bounds.range > 0, 'the trace spans time');

    // The Lua samples are kept, each with its stack, and the hot function
    // is named with its file and line.
    const kept = parsedTrace.traceEvents.filter(e => e.ph === 'i' && e.cat === 'lua.sample');
    assert.equal(kept.length, samples.length, 'every Lua sample kept');
    assert.ok(kept.length > 0, 'Lua samples were taken');
    const hot = kept.filter(e => String(e.args.stack).includes('Hot (assets/encodelua/lua/Game/Work.lua:2)'));
    assert.ok(hot.length > 0, 'the hot function is among the sampled stacks');
    for (const e of kept) {
        assert.equal(e.tid, mainTid, 'a sample is on the main thread');
        assert.ok(Number.isFinite(e.ts) && e.ts > 0, `a sample has a time (${e.ts})`);
    }
    console.log(`trace read by the DevTools trace engine: ${main.entries.length} zones, ${FRAMES} frames, ${kept.length} Lua samples`);
} finally {
    fs.rmSync(work, { recursive: true, force: true });
}
