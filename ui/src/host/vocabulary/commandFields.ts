import type { CommandType } from './commands';

/**
 * The fields each command carries next to `type` and `id`. Notation: "name?" is optional;
 * "input{a, b?}" is a wrapper object with its own fields; "a|b|c" means exactly one of them.
 * Commands absent here carry no fields, or their shape lives with the surface that sends them.
 */
export type FieldList = readonly string[];

export const COMMAND_FIELDS: { readonly [T in CommandType]?: FieldList } = {
  // agents
  'agents/status': ['refresh?'],
  'agents/sessions-sync': ['agentId'],
  'agents/set-enabled': ['agentId', 'enabled'],
  'agents/install': ['source', 'confirmMigration'],
  'agents/workflows': ['sessionId'],
  'agents/workflow-report': ['workflowId'],
  // auth
  'auth/login': ['input{providerId}'],
  'auth/respond': ['input{providerId}'],
  'auth/logout': ['input{providerId}'],
  'auth/quota': ['input{providerId}'],
  'auth/reset-quota': ['input{providerId}'],
  'auth/cancel': ['loginId', 'ownerDeviceId'],
  // browser
  'browser/start': ['leaseId?'],
  'browser/stop': ['leaseId?'],
  'browser/navigate': ['url'],
  'browser/select-tab': ['pageId'],
  'browser/close-tab': ['pageId'],
  'browser/dialog': ['action'],
  'browser/pick-at': ['x', 'y', 'target?'],
  'browser/capture': ['sessionId?', 'quality?', 'fullPage?'],
  'browser/screenshot': ['path?'],
  'browser/input': ['events', 'target?'],
  'browser/resize': ['width', 'height', 'leaseId?', 'mode?', 'origin?', 'claim?'],
  // config and settings
  'config/set': ['config'],
  'settings/apply': ['input{expectedRevision, mutations, expectedDomainRevisions}'],
  'secrets/get': ['providerId'],
  'secrets/set': ['providerId', 'secret'],
  'permissions/get-rules': ['layer'],
  'permissions/set-rules': ['layer', 'rules', 'expectedRevision?'],
  'hooks/set': ['hooks'],
  // cron
  'cron/upsert': ['job'],
  'cron/delete': ['jobId'],
  'cron/run': ['jobId'],
  // cards
  'doccards/generate': ['folderPath', 'topic?', 'includeFiles?'],
  'doccards/generation-status': ['folderPath'],
  'doccards/open-source': ['cardId'],
  // extensions
  'extensions/install': ['source', 'name?'],
  'extensions/uninstall': ['extensionId', 'force?'],
  'extensions/set_enabled': ['extensionId', 'enabled'],
  'extensions/apply': ['sessionId', 'when', 'deploymentId?', 'expectedRegistryRevision', 'expectedSettingsRevision'],
  'extension/ui_resolve': ['requestId', 'value|confirmed|cancelled'],
  'extension/ui_surface_get': ['sessionId'],
  // git
  'git/status': ['projectPath'],
  'git/diff-summary': ['projectPath'],
  'git/diff-file': ['projectPath', 'path', 'scope'],
  'git/log-graph': ['projectPath', 'limit'],
  'git/branch-list': ['projectPath', 'limit'],
  'git/branch-create': ['input{projectPath}'],
  'git/checkout': ['input{projectPath}'],
  'git/commit': ['input{projectPath}'],
  'git/stash': ['input{projectPath}'],
  // host
  'host/list-dir': ['path?', 'includeHidden'],
  'host/pairing-set-enabled': ['enabled'],
  'host/pairing-revoke-device': ['deviceId'],
  // jobs
  'job/logs': ['input{jobId}'],
  'job/stop': ['jobId'],
  // knowledge
  'knowledge/bases/add': ['folderPath', 'name?'],
  'knowledge/bases/rename': ['baseId', 'name'],
  'knowledge/bases/remove': ['baseId', 'deleteIndex'],
  'knowledge/search': ['query', 'baseIds?'],
  'knowledge/open-source': ['citation', 'openFile'],
  'knowledge/wiki/concept': ['slug'],
  'knowledge/wiki/distill': ['baseId'],
  // marketplace
  'marketplace/search': ['query', 'limit'],
  'marketplace/installed-list': ['sessionId?'],
  'marketplace/package-install': ['source'],
  'marketplace/package-remove': ['packageSource'],
  // MCP
  'mcp/start': ['serverId'],
  'mcp/stop': ['serverId'],
  'mcp/remove': ['serverId'],
  'mcp/list_tools': ['serverId'],
  'mcp/save': ['document'],
  'mcp/validate': ['document'],
  'mcp/registry-list': ['query?'],
  'mcp/registry-install-draft': ['serverId', 'draft'],
  // media
  'media/save-begin': ['input{sessionId, mimeType, source, byteSize, name?, contentKind?}'],
  'media/save-chunk': ['input{uploadId, chunkIndex, base64Data}'],
  'media/save-finish': ['input{uploadId}'],
  'media/save-abort': ['input{uploadId}'],
  // phone access
  'mobile-access/start': ['profileId', 'advertisedEndpoint?'],
  'mobile-access/revoke-device': ['deviceId'],
  // models
  'models/discover': ['provider', 'apiKey?'],
  'models/test': ['provider', 'apiKey?', 'modelId'],
  'models/test-connection': ['provider', 'apiKey?', 'modelId?'],
  'models/image-test': ['provider', 'apiKey?', 'modelId', 'prompt?'],
  // notes
  'notes/read': ['noteId', 'expectedContentHash?'],
  'notes/delete': ['noteId', 'expectedContentHash?'],
  'notes/write': ['input'],
  'notes/update': ['input'],
  'notes/search': ['query'],
  'notes/eval-run': ['k'],
  // permissions
  'permission/resolve': ['requestId', 'decision', 'backendOptionId?', 'rememberScope?'],
  // pets and themes
  'pet/set-active': ['petId'],
  'pet/delete': ['petId'],
  'pet/scan-local': ['sourcePath'],
  'pet/install-local': ['sourcePath'],
  'pet/install-local-batch': ['sourcePaths'],
  'pet/install-registry': ['id', 'url'],
  'pet/store-query': ['query'],
  'pet/cancel': ['requestId'],
  'theme/set-active': ['themeId'],
  // plans
  'plan/get': ['sessionId'],
  'plan/abort': ['sessionId', 'planId'],
  'plan/set-status': ['sessionId', 'status'],
  // plugins and skills
  'plugins/install': ['source', 'secrets?'],
  'plugins/uninstall': ['pluginId'],
  'plugins/secrets/collect': ['pluginId', 'secrets'],
  'prompts/set_enabled': ['promptId', 'enabled'],
  'skills/set_enabled': ['skillId', 'enabled'],
  // preview
  'preview/read-trusted-text': ['input'],
  'preview/read-local-file': ['input'],
  'preview/export-local-file': ['input'],
  'preview/resolve-path': ['input'],
  // projects
  'project/list-dir': ['projectPath', 'relativePath?'],
  'project/read-file': ['projectPath', 'relativePath', 'previewRange?', 'includeFullImage?'],
  'project/find-file': ['projectPath', 'query'],
  'project/permissions-list': ['path'],
  'project/permissions-revoke': ['path', 'key'],
  'project/remove': ['path'],
  // host terminals
  'pty/open': ['input'],
  'pty/write': ['ptyId', 'data'],
  'pty/resize': ['ptyId', 'cols', 'rows'],
  'pty/close': ['ptyId'],
  'pty/list': ['projectPath?'],
  // sessions
  'session/list': ['includeArchived', 'order', 'maxItems', 'scope|scopeRef', 'allScopes?'],
  'session/create': [
    'input{scope, projectPath?, projectId?, sessionName?, model?, thinkingLevel?, agentId?, backendModelId?, backendEffortId?, knowledgeBaseIds?, disabledMcpServerIds?}',
  ],
  'session/prompt': ['sessionId', 'input{text, clientMessageId?, agentMode?, attachments?, contextRefs?, model?, thinkingLevel?}', 'foreground'],
  'session/transcript-page': ['query'],
  'session/transcript-window': ['query'],
  'session/user-message-index': ['query'],
  'session/rename': ['sessionId', 'name'],
  'session/archive': ['sessionId'],
  'session/unarchive': ['sessionId'],
  'session/delete': ['sessionId', 'force?'],
  'session/duplicate': ['sessionId', 'targetScope', 'messageProjection'],
  'session/fork': ['sessionId', 'messageId?', 'workspaceStrategy', 'messageProjection'],
  'session/branch-switch': ['sessionId', 'messageProjection'],
  'session/truncate-from': ['sessionId', 'messageProjection'],
  'session/retract-paused-prompt': ['sessionId', 'checkpointId', 'messageProjection'],
  'session/abort': ['sessionId', 'runId?'],
  'session/pause': ['sessionId', 'runId'],
  'session/resume-run': ['sessionId', 'checkpointId?', 'text?'],
  'session/compact': ['sessionId', 'customInstructions?'],
  'session/queued-turn-submit': ['sessionId', 'queuedTurnId', 'userMessageId', 'input'],
  'session/queued-turn-edit': ['sessionId', 'queuedTurnId', 'expectedRevision', 'input'],
  'session/queued-turn-cancel': ['sessionId', 'queuedTurnId', 'expectedRevision'],
  // runs
  'run/intervention-submit': ['sessionId', 'runId', 'interventionId', 'userMessageId', 'input{text, contextRefs?}', 'adoptQueuedTurn?', 'expectedRevision?'],
  'run/intervention-edit': ['sessionId', 'runId', 'interventionId', 'expectedRevision', 'input{text}'],
  'run/intervention-cancel': ['sessionId', 'runId', 'interventionId', 'expectedRevision'],
  'session/export': ['sessionId', 'format', 'redactTools', 'destination'],
  'session/compact-export': ['sessionId', 'customInstructions?', 'outputPath'],
  'session/search': ['query'],
  'session/lineage': ['sessionId'],
  'session/tool-output': ['sessionId', 'messageId', 'toolCallId'],
  'session/set-composer-profile': ['sessionId', 'model?', 'thinkingLevel'],
  'session/set-knowledge-bases': ['sessionId', 'baseIds'],
  'session/set-mcp-servers': ['sessionId', 'disabledServerIds'],
  'session/backend-get': ['sessionId'],
  'session/backend-set': ['sessionId', 'modelId|effortId|modeId'],
  'session/runtime-status': ['sessionId'],
  'session/reload-runtime': ['sessionId', 'when', 'expectedSettingsRevision'],
  'session/lifecycle-apply': ['planId', 'confirmationDigest'],
  'session/cold-storage-execute': ['planId', 'confirmationDigest'],
  'session/cold-storage-plan': ['sessionIds?'],
  'session/cold-storage-restore': ['sessionId', 'packPath?'],
  'session/cold-storage-import': ['packPath'],
  'session/pack-list': ['directory'],
  // side chats
  'side-chat/open': ['sourceSessionId', 'name?', 'sourceMessageId?', 'refs?'],
  'side-chat/list': ['sourceSessionId', 'includeArchived?'],
  'side-chat/sync': ['sideChatSessionId'],
  // speech, vision and voice
  'speech/transcribe': ['input'],
  'vision/delegate': ['input'],
  'voice/live/status': ['input'],
  'voice/live/settings-schema': ['input'],
  'voice/live/apply-settings': ['input'],
  'voice/live/set-provider-key': ['input'],
  'voice/live/start': ['input'],
  'voice/live/rebind': ['input'],
  'voice/live/set-muted': ['input'],
  'voice/live/set-intended-session': ['input'],
  'voice/live/report-event': ['input'],
  'voice/live/end': ['input'],
  // subagents
  'subagent/results': ['parentSessionId', 'pendingOnly'],
  'subagent/request-resolution': ['resultId', 'expectedRevision', 'purpose'],
  'subagent/worktree-action': ['childSessionId', 'resultId', 'action', 'expectedRevision'],
  'subagent/batch-cancel': ['runId'],
  // turn changes
  'turn-changes/list-by-runs': ['sessionId', 'runIds'],
  'turn-changes/operations': ['projectPath', 'limit', 'cursor?'],
  'turn-changes/files': ['changeSetId', 'revision', 'cursor?'],
  'turn-changes/diff': ['changeSetId', 'revision', 'fileId', 'against?'],
  'turn-changes/check': ['changeSetId', 'revision', 'direction'],
  'turn-changes/undo': ['changeSetId', 'expectedRevision'],
  'turn-changes/redo': ['changeSetId', 'expectedRevision'],
  'turn-changes/cancel': ['operationId'],
  'turn-changes/recovery-preview': ['operationId', 'expectedRevision'],
  'turn-changes/recovery-verify': ['operationId', 'expectedRevision'],
  'turn-changes/recovery-run': ['operationId', 'expectedRevision', 'confirmationToken'],
  'turn-changes/export-backup': ['operationId', 'destination'],
  // usage
  'usage/get-rollup': ['window', 'timeZone', 'projectPath?'],
  'usage/get-session': ['sessionId'],
  'usage/list-recent': ['windowMinutes', 'limit', 'offset', 'projectPath?'],
  // walkthroughs
  'walkthrough/list': ['sessionId', 'knownMessageIds'],
  'walkthrough/generate': ['sessionId', 'messageId', 'force?'],
  'walkthrough/cancel': ['sessionId', 'messageId', 'generationId?'],
  // web search
  'web/search-log-list': ['status?', 'limit', 'offset'],
  'web/search-route-preview': ['input'],
  'web/test-search-source': ['input'],
};

/** The names of a field list's top-level members, optional or not ("input{…}" → "input"). */
export function topLevelFields(fields: FieldList): { required: string[]; optional: string[] } {
  const required: string[] = [];
  const optional: string[] = [];
  for (const field of fields) {
    const name = field.replace(/\{.*$/, '');
    if (name.includes('|')) continue;
    if (name.endsWith('?')) optional.push(name.slice(0, -1));
    else required.push(name);
  }
  return { required, optional };
}
