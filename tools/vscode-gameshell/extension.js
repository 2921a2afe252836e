// Declares the debug type "gameshell": VS Code connects to the game's
// Debug Adapter Protocol server at the configuration's host and port.
'use strict';
const vscode = require('vscode');

function activate(context) {
    context.subscriptions.push(vscode.debug.registerDebugAdapterDescriptorFactory('gameshell', {
        createDebugAdapterDescriptor(session) {
            const c = session.configuration;
            return new vscode.DebugAdapterServer(Number(c.debugServer || 4711), c.host || '127.0.0.1');
        },
    }));
}

function deactivate() {}

module.exports = { activate, deactivate };
