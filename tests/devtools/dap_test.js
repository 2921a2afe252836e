// The debugger against a real Debug Adapter Protocol client: the npm package
// @vscode/debugadapter-testsupport (its DebugClient connects to the port),
// the real runner and a small project packed by gamepack.
//
//   node dap_test.js GAMESHELL GAMEPACK LUABASE NODE_MODULES
'use strict';

const assert = require('assert');
const child_process = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');

const [gameshell, gamepack, luabase, nodeModules] = process.argv.slice(2);
if (!gameshell || !gamepack || !luabase || !nodeModules) {
    console.error('usage: node dap_test.js GAMESHELL GAMEPACK LUABASE NODE_MODULES');
    process.exit(2);
}
let DebugClient;
try {
    ({ DebugClient } = require(path.resolve(nodeModules, '@vscode/debugadapter-testsupport')));
} catch (e) {
    console.error(`@vscode/debugadapter-testsupport is not installed in ${nodeModules} (run scripts/install-deps): ${e.message}`);
    process.exit(1);
}

// ------------------------------------------------------------ the project

const GAME = `local Helper = require("Game/Helper")
LuaGame = {}
LuaCGameManager = {}
local counter = 0
big = {}
for i = 1, 250 do big[i] = i * 10 end

function LuaGame.Start()
  -- the greeting comes first
  local greeting = "hello"
  counter = Helper.Double(21)
  print("started " .. greeting .. " " .. counter)
  LuaGame.node = Engine.SceneNode.New("DebugNode")
  LuaGame.gone = Engine.SceneNode.New("Gone")
  coroutine.start(function() while true do coroutine.wait(0.25) end end)
  LuaGame.gen = loadstring("local a = ...\\nerror('generated ' .. a)", "=generated")
  UpdateBeat:Add(LuaGame.Update)
end

function LuaGame.Update(dt)
  counter = counter + 1
  local frame = counter
  if LuaGame.fail then LuaGame.fail = false error("update failed on purpose") end
  if LuaGame.mode == "fast" then print("mode fast at " .. frame) LuaGame.mode = nil end
  if frame % 30 == 0 then print("tick " .. frame) end
  if LuaGame.callGen then LuaGame.callGen = false pcall(LuaGame.gen, frame) end
end

function LuaGame.Destroy() end
`;
const HELPER = `local Helper = {}
function Helper.Double(x)
  local y = x * 2
  return y
end
return Helper
`;
const LINE = {
    startComment: 9,   // a comment: moves to the next line with code
    startFirst: 10,    // local greeting = "hello"
    startCall: 11,     // counter = Helper.Double(21)
    updateFrame: 22,   // local frame = counter
    updateFail: 23,
    helperFirst: 3,
    helperReturn: 4,
};

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'gs_dap_'));
const project = path.join(work, 'project');
const content = path.join(work, 'content');
function put(rel, text) {
    const file = path.join(project, rel);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, text);
}
put('bundles.json', JSON.stringify({ bundles: [
    { name: 'lua/base', assets: ['encodelua/luabase/**'] },
    { name: 'lua/game', assets: ['encodelua/lua/**'], depends: ['lua/base'] },
] }));
put('assets/encodelua/luabase/luabase.lua', fs.readFileSync(luabase));
put('assets/encodelua/lua/Update/LuaGame.lua', GAME);
put('assets/encodelua/lua/Game/Helper.lua', HELPER);
child_process.execFileSync(gamepack, ['build', project, content, '--quiet'], { stdio: 'inherit' });
const gameFile = path.join(project, 'assets/encodelua/lua/Update/LuaGame.lua');
const helperFile = path.join(project, 'assets/encodelua/lua/Game/Helper.lua');

// ------------------------------------------------------------ helpers

function within(ms, promise, what) {
    let timer;
    return Promise.race([
        promise,
        new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`timed out: ${what}`)), ms); }),
    ]).finally(() => clearTimeout(timer));
}

// The runner, with its standard output kept and searchable.
function startGame(args) {
    const proc = child_process.spawn(gameshell, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    const game = { proc, out: '', exited: null };
    proc.stdout.on('data', d => { game.out += d.toString(); });
    proc.stderr.on('data', d => { game.out += d.toString(); });
    game.exit = new Promise(resolve => proc.on('exit', code => { game.exited = code; resolve(code); }));
    game.waitFor = (pattern, ms, from = 0) => within(ms, new Promise((resolve, reject) => {
        const check = () => {
            const m = game.out.slice(from).match(pattern);
            if (m) return resolve(m);
            if (game.exited !== null) return reject(new Error(`the game ended (${game.exited}) before ${pattern}:\n${game.out}`));
            setTimeout(check, 20);
        };
        check();
    }), `${pattern} in the game's output`);
    return game;
}

async function connect(port) {
    const dc = new DebugClient('node', 'unused', 'gameshell');
    dc.outputs = [];
    dc.on('output', e => dc.outputs.push(e.body.output));
    await within(5000, dc.start(port), 'connect');
    return dc;
}

function waitOutput(dc, pattern, ms) {
    return within(ms, new Promise(resolve => {
        const check = () => {
            const hit = dc.outputs.find(o => pattern.test(o));
            if (hit) return resolve(hit);
            setTimeout(check, 20);
        };
        check();
    }), `output ${pattern}`);
}

async function topFrame(dc, threadId) {
    const st = await dc.stackTraceRequest({ threadId });
    assert.ok(st.body.stackFrames.length > 0, 'a stack');
    return st.body.stackFrames[0];
}

async function scopeVars(dc, frameId, scopeName) {
    const scopes = await dc.scopesRequest({ frameId });
    const scope = scopes.body.scopes.find(s => s.name === scopeName);
    assert.ok(scope, `scope ${scopeName}`);
    const vars = await dc.variablesRequest({ variablesReference: scope.variablesReference });
    return Object.fromEntries(vars.body.variables.map(v => [v.name, v]));
}

// Sends `request` and waits for the stopped event it leads to.
async function stopAfter(dc, request, ms = 5000) {
    const stopped = dc.waitForEvent('stopped');
    await request();
    return (await within(ms, stopped, 'stopped')).body;
}

// ------------------------------------------------------------ the session

async function main() {
    const game = startGame(['run', content, '--data-dir', path.join(work, 'data'), '--prefs', path.join(work, 'prefs.json'),
                            '--debug', '127.0.0.1:0', '--debug-wait', '--seconds', '120']);
    try {
        const port = +(await game.waitFor(/debugger: listening on 127\.0\.0\.1:(\d+)/, 10000))[1];
        await game.waitFor(/waiting for a client/, 10000);
        assert.ok(!/started hello/.test(game.out), '--debug-wait holds LuaGame.Start');

        // Attach; breakpoints before the game's scripts are loaded.
        const dc = await connect(port);
        const init = await dc.initializeRequest({ adapterID: 'gameshell', linesStartAt1: true, pathFormat: 'path' });
        assert.strictEqual(init.body.supportsConditionalBreakpoints, true);
        assert.strictEqual(init.body.supportsLogPoints, true);
        assert.deepStrictEqual(init.body.exceptionBreakpointFilters.map(f => f.filter), ['callback', 'any']);
        await dc.attachRequest({ projectRoot: project });
        const pending = await dc.setBreakpointsRequest({ source: { path: gameFile }, breakpoints: [{ line: LINE.startComment }] });
        assert.strictEqual(pending.body.breakpoints[0].verified, false, 'not loaded yet');
        const verified = dc.waitForEvent('breakpoint');
        const firstStop = await stopAfter(dc, () => dc.configurationDoneRequest());
        const bpEvent = await within(1000, verified, 'breakpoint event');
        assert.strictEqual(bpEvent.body.breakpoint.verified, true);
        assert.strictEqual(bpEvent.body.breakpoint.line, LINE.startFirst, 'moved to the next line with code');

        // Stopped in LuaGame.Start, in the file the user edits.
        assert.strictEqual(firstStop.reason, 'breakpoint');
        const thread = firstStop.threadId;
        let frame = await topFrame(dc, thread);
        assert.strictEqual(frame.line, LINE.startFirst);
        assert.strictEqual(frame.source.path, gameFile);
        const threads = await dc.threadsRequest();
        assert.ok(threads.body.threads.some(t => t.name === 'main'));

        // Step over, into the other module, over, out.
        await stopAfter(dc, () => dc.nextRequest({ threadId: thread }));
        frame = await topFrame(dc, thread);
        assert.strictEqual(frame.line, LINE.startCall);
        let locals = await scopeVars(dc, frame.id, 'Locals');
        assert.strictEqual(locals.greeting.value, '"hello"');
        await stopAfter(dc, () => dc.stepInRequest({ threadId: thread }));
        frame = await topFrame(dc, thread);
        assert.strictEqual(frame.source.path, helperFile);
        assert.strictEqual(frame.line, LINE.helperFirst);
        locals = await scopeVars(dc, frame.id, 'Locals');
        assert.strictEqual(locals.x.value, '21');
        await stopAfter(dc, () => dc.nextRequest({ threadId: thread }));
        frame = await topFrame(dc, thread);
        assert.strictEqual(frame.line, LINE.helperReturn);
        locals = await scopeVars(dc, frame.id, 'Locals');
        assert.strictEqual(locals.y.value, '42');
        await stopAfter(dc, () => dc.stepOutRequest({ threadId: thread }));
        frame = await topFrame(dc, thread);
        assert.strictEqual(frame.source.path, gameFile, 'back in the caller');
        assert.ok(frame.line >= LINE.startCall && frame.line <= LINE.startCall + 1, `line ${frame.line}`);

        // A conditional breakpoint in Update; the Start one goes.
        await dc.setBreakpointsRequest({ source: { path: gameFile },
                                         breakpoints: [{ line: LINE.updateFrame, condition: 'counter == 50' }] });
        const inUpdate = await stopAfter(dc, () => dc.continueRequest({ threadId: thread }));
        assert.strictEqual(inUpdate.reason, 'breakpoint');
        assert.ok(/started hello 42/.test(dc.outputs.join('')), 'print reaches the client');
        frame = await topFrame(dc, inUpdate.threadId);
        assert.strictEqual(frame.line, LINE.updateFrame);
        const counter = await dc.evaluateRequest({ expression: 'counter', frameId: frame.id, context: 'watch' });
        assert.strictEqual(counter.body.result, '50');
        const upvalues = await scopeVars(dc, frame.id, 'Upvalues');
        assert.strictEqual(upvalues.counter.value, '50');
        locals = await scopeVars(dc, frame.id, 'Locals');
        assert.ok('dt' in locals, 'the argument of Update');

        // A table, paged; a bound SceneNode's properties.
        const big = await dc.evaluateRequest({ expression: 'big', frameId: frame.id, context: 'hover' });
        assert.strictEqual(big.body.indexedVariables, 250);
        const page = await dc.variablesRequest({ variablesReference: big.body.variablesReference, filter: 'indexed',
                                                 start: 100, count: 5 });
        assert.deepStrictEqual(page.body.variables.map(v => [v.name, v.value]),
                               [['[101]', '1010'], ['[102]', '1020'], ['[103]', '1030'], ['[104]', '1040'], ['[105]', '1050']]);
        const node = await dc.evaluateRequest({ expression: 'LuaGame.node', frameId: frame.id, context: 'watch' });
        assert.ok(node.variablesReference !== 0 || node.body.variablesReference > 0, 'a node has properties');
        const props = await dc.variablesRequest({ variablesReference: node.body.variablesReference });
        const byName = Object.fromEntries(props.body.variables.map(v => [v.name, v.value]));
        assert.strictEqual(byName.name, '"DebugNode"', JSON.stringify(byName));
        await dc.evaluateRequest({ expression: 'Engine.Object.DestroyImmediate(LuaGame.gone)', frameId: frame.id, context: 'repl' });
        const gone = await dc.evaluateRequest({ expression: 'LuaGame.gone', frameId: frame.id, context: 'watch' });
        assert.ok(/destroyed/.test(gone.body.result), gone.body.result);
        const goneVars = await dc.variablesRequest({ variablesReference: gone.body.variablesReference });
        assert.strictEqual(goneVars.body.variables[0].name, '[destroyed]');

        // The coroutine the wait functions hold is a thread, named after its function.
        const withCoroutine = await dc.threadsRequest();
        assert.ok(withCoroutine.body.threads.some(t => /^coroutine LuaGame\.lua:\d+$/.test(t.name)),
                  JSON.stringify(withCoroutine.body.threads));

        // setVariable and an assignment in the console change what the game does.
        const set = await dc.setVariableRequest({ variablesReference: (await dc.scopesRequest({ frameId: frame.id }))
            .body.scopes.find(s => s.name === 'Upvalues').variablesReference, name: 'counter', value: '1000' });
        assert.strictEqual(set.body.value, '1000');
        const assigned = await dc.evaluateRequest({ expression: 'LuaGame.mode = "fast"', frameId: frame.id, context: 'repl' });
        assert.ok(assigned.success);
        await dc.setBreakpointsRequest({ source: { path: gameFile }, breakpoints: [] });
        await dc.continueRequest({ threadId: inUpdate.threadId });
        await waitOutput(dc, /mode fast at 1000/, 5000);
        await waitOutput(dc, /tick 1020/, 5000);

        // A log point and a hit count on the same line: the log point prints
        // each frame's counter without stopping; the other stops on its third hit.
        const hits = await stopAfter(dc, () => dc.setBreakpointsRequest({ source: { path: gameFile }, breakpoints: [
            { line: LINE.updateFrame, logMessage: 'lp {counter}' },
            { line: LINE.updateFrame, hitCondition: '== 3' }] }));
        assert.strictEqual(hits.reason, 'breakpoint');
        frame = await topFrame(dc, hits.threadId);
        const atThird = +(await dc.evaluateRequest({ expression: 'counter', frameId: frame.id, context: 'watch' })).body.result;
        const logged = dc.outputs.filter(o => /^lp \d+/.test(o)).map(o => +o.slice(3));
        assert.deepStrictEqual(logged.slice(-3), [atThird - 2, atThird - 1, atThird], logged.join(','));
        await dc.setBreakpointsRequest({ source: { path: gameFile }, breakpoints: [] });
        await dc.continueRequest({ threadId: hits.threadId });

        // An error raised in a callback from the shell stops with its text.
        await dc.setExceptionBreakpointsRequest({ filters: ['callback'] });
        const exception = await stopAfter(dc, () => dc.evaluateRequest({ expression: 'LuaGame.fail = true', context: 'repl' }));
        assert.strictEqual(exception.reason, 'exception');
        assert.ok(/update failed on purpose/.test(exception.text), exception.text);
        frame = await topFrame(dc, exception.threadId);
        assert.strictEqual(frame.line, LINE.updateFail);
        assert.strictEqual(frame.source.path, gameFile);
        await dc.continueRequest({ threadId: exception.threadId });

        // "Any error" also stops on the game's own pcall; a chunk from no file
        // comes as a source reference whose text the client can ask for.
        await dc.setExceptionBreakpointsRequest({ filters: ['any'] });
        const anyError = await stopAfter(dc, () => dc.evaluateRequest({ expression: 'LuaGame.callGen = true', context: 'repl' }));
        assert.strictEqual(anyError.reason, 'exception');
        assert.ok(/generated \d+/.test(anyError.text), anyError.text);
        frame = await topFrame(dc, anyError.threadId);
        assert.ok(frame.source.sourceReference > 0 && !frame.source.path, JSON.stringify(frame.source));
        const text = await dc.sourceRequest({ sourceReference: frame.source.sourceReference, source: frame.source });
        assert.ok(/error\('generated '/.test(text.body.content), text.body.content);
        await dc.setExceptionBreakpointsRequest({ filters: [] });
        const continued = dc.waitForEvent('continued');
        await dc.continueRequest({ threadId: anyError.threadId });
        await within(2000, continued, 'continued');

        // Pause and continue.
        const paused = await stopAfter(dc, () => dc.pauseRequest({ threadId: 1 }));
        assert.strictEqual(paused.reason, 'pause');
        frame = await topFrame(dc, paused.threadId);
        assert.ok(frame.source, 'paused in Lua code');
        await dc.continueRequest({ threadId: paused.threadId });

        // Disconnect: the game runs on.
        await dc.disconnectRequest({});
        await dc.stop();
        const mark = game.out.length;
        await game.waitFor(/\[Log\] tick \d+/, 5000, mark);

        // Bad input on the port never stops the game.
        await badInput(port);
        const mark2 = game.out.length;
        await game.waitFor(/\[Log\] tick \d+/, 5000, mark2);

        // A new client can still attach, and ends the game.
        const dc2 = await connect(port);
        await dc2.initializeRequest({ adapterID: 'gameshell' });
        await dc2.attachRequest({});
        await dc2.configurationDoneRequest();
        const terminated = dc2.waitForEvent('terminated');
        await dc2.terminateRequest({});
        await within(5000, terminated, 'terminated');
        const code = await within(10000, game.exit, 'the game to end');
        assert.strictEqual(code, 0, game.out);
        console.log('dap_test: all checks passed');
    } catch (e) {
        console.error(e.stack || e);
        console.error('--- game output ---\n' + game.out.slice(-4000));
        game.proc.kill('SIGKILL');
        throw e;
    }
}

function rawSession(port, send) {
    return within(5000, new Promise((resolve) => {
        const s = net.createConnection(port, '127.0.0.1', () => send(s));
        s.on('error', () => resolve());
        s.on('close', () => resolve());
        s.on('data', () => {});
    }), 'a raw session');
}

async function badInput(port) {
    // Garbage, a huge Content-Length, a body that is not JSON then a good
    // message, a client that vanishes mid-message.
    await rawSession(port, s => s.write('this is not the protocol\r\n\r\n'));
    await rawSession(port, s => s.write('Content-Length: 99999999999\r\n\r\n{'));
    await rawSession(port, s => {
        const bad = '{not json';
        const good = JSON.stringify({ seq: 1, type: 'request', command: 'threads' });
        s.write(`Content-Length: ${bad.length}\r\n\r\n${bad}Content-Length: ${good.length}\r\n\r\n${good}`);
        s.on('data', d => { if (/"command":"threads"/.test(d.toString())) s.destroy(); });
    });
    await rawSession(port, s => { s.write('Content-Length: 500\r\n\r\n{"seq": 1, "type": "req'); s.destroy(); });
    // Nesting far deeper than any request: refused, not recursed into.
    const deep = '['.repeat(100000) + ']'.repeat(100000);
    await rawSession(port, s => {
        s.write(`Content-Length: ${deep.length}\r\n\r\n${deep}`);
        setTimeout(() => s.destroy(), 200);
    });
}

main().then(() => process.exit(0), () => process.exit(1));
