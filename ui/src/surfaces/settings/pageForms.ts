// The host configuration fields each page edits.
import { text } from '../text';
import type { AreaField } from './areaFields';
import type { SettingsPageId } from './pages';

const paths = (domain: 'skills' | 'extensions' | 'prompts', label: ReturnType<typeof text>): AreaField[] => [
  { domain, key: 'extraPaths', kind: 'list', label, hint: text('每行一个文件夹', 'One folder per line') },
  { domain, key: 'disabledIds', kind: 'list', label: text('停用的 id', 'Disabled ids'), hint: text('每行一个 id', 'One id per line') },
];

export const PAGE_FORMS: Partial<Record<SettingsPageId, { title: ReturnType<typeof text>; fields: AreaField[] }[]>> = {
  permissions: [
    {
      title: text('默认运行模式', 'Default run mode'),
      fields: [
        {
          domain: 'permissions',
          key: 'mode',
          kind: 'choice',
          label: text('权限模式', 'Permission mode'),
          options: [
            { value: 'bypass', label: text('全部放行', 'Allow everything') },
            { value: 'ask', label: text('每次询问', 'Ask every time') },
            { value: 'plan', label: text('只读规划', 'Plan only (read-only)') },
          ],
        },
      ],
    },
  ],
  subagents: [
    {
      title: text('子代理编排', 'Orchestration'),
      fields: [
        { domain: 'subagents', key: 'maxConcurrency', kind: 'int', label: text('最大并发', 'Max concurrency'), min: 1, max: 32 },
        { domain: 'subagents', key: 'maxTasksPerRun', kind: 'int', label: text('每次运行的最大任务数', 'Max tasks per run'), min: 1, max: 64 },
        {
          domain: 'subagents',
          key: 'processIsolation',
          kind: 'choice',
          label: text('进程隔离', 'Process isolation'),
          options: [
            { value: 'required', label: text('必须', 'Required') },
            { value: 'preferred', label: text('优先', 'Preferred') },
            { value: 'off', label: text('关闭', 'Off') },
          ],
        },
        {
          domain: 'subagents',
          key: 'parallelWritePolicy',
          kind: 'choice',
          label: text('并行写入', 'Parallel writes'),
          options: [
            { value: 'worktree-only', label: text('仅在独立工作树中', 'Worktrees only') },
            { value: 'serial', label: text('依次写入', 'One at a time') },
          ],
        },
        {
          domain: 'subagents',
          key: 'dirtyBasePolicy',
          kind: 'choice',
          label: text('基线有未提交更改时', 'When the base has uncommitted changes'),
          options: [
            { value: 'ask', label: text('询问', 'Ask') },
            { value: 'include', label: text('带上这些更改', 'Include them') },
            { value: 'refuse', label: text('拒绝', 'Refuse') },
          ],
        },
      ],
    },
  ],
  agent: [
    {
      title: text('自动化', 'Automation'),
      fields: [
        { domain: 'automation', key: 'enabled', kind: 'bool', label: text('启用自动化', 'Enable automation') },
        { domain: 'automation', key: 'cronEnabled', kind: 'bool', label: text('定时任务', 'Scheduled tasks') },
        { domain: 'automation', key: 'hooksEnabled', kind: 'bool', label: text('事件钩子', 'Hooks') },
      ],
    },
  ],
  models: [
    {
      title: text('思考', 'Thinking'),
      fields: [
        {
          domain: 'thinking',
          key: 'defaultLevel',
          kind: 'choice',
          label: text('默认思考强度', 'Default thinking level'),
          options: [
            { value: 'medium', label: text('中', 'Medium') },
            { value: 'off', label: text('关闭', 'Off') },
            { value: 'low', label: text('低', 'Low') },
            { value: 'high', label: text('高', 'High') },
          ],
        },
      ],
    },
    {
      title: text('图像与视频生成', 'Image & video generation'),
      fields: [
        { domain: 'imageGeneration', key: 'providerId', kind: 'text', label: text('图像提供商 id', 'Image provider id') },
        { domain: 'imageGeneration', key: 'modelId', kind: 'text', label: text('图像模型', 'Image model') },
        { domain: 'videoGeneration', key: 'providerId', kind: 'text', label: text('视频提供商 id', 'Video provider id') },
        { domain: 'videoGeneration', key: 'modelId', kind: 'text', label: text('视频模型', 'Video model') },
      ],
    },
    {
      title: text('视觉委托与语音', 'Vision delegation & speech'),
      fields: [
        { domain: 'visionDelegation', key: 'enabled', kind: 'bool', label: text('把图片交给视觉模型', 'Hand images to a vision model'), hint: text('当前模型看不了图片时使用。', 'Used when the current model cannot read images.') },
        { domain: 'visionDelegation', key: 'modelId', kind: 'text', label: text('视觉模型', 'Vision model') },
        { domain: 'speech', key: 'providerId', kind: 'text', label: text('语音提供商 id', 'Speech provider id') },
        { domain: 'speech', key: 'voice', kind: 'text', label: text('声音', 'Voice') },
      ],
    },
  ],
  knowledge: [
    {
      title: text('知识库与向量', 'Knowledge & embeddings'),
      fields: [
        { domain: 'knowledge', key: 'enabled', kind: 'bool', label: text('启用知识库', 'Enable knowledge bases') },
        { domain: 'knowledge', key: 'embeddingProviderId', kind: 'text', label: text('向量提供商 id', 'Embedding provider id') },
        { domain: 'knowledge', key: 'embeddingModelId', kind: 'text', label: text('向量模型', 'Embedding model') },
        { domain: 'knowledge', key: 'rerankerModelId', kind: 'text', label: text('重排模型', 'Reranker model') },
        { domain: 'knowledge', key: 'chunkSize', kind: 'int', label: text('分块大小（字符）', 'Chunk size (characters)'), min: 200, max: 8000 },
        { domain: 'knowledge', key: 'topK', kind: 'int', label: text('每次检索的片段数', 'Passages per lookup'), min: 1, max: 50 },
      ],
    },
    {
      title: text('笔记与卡片', 'Notes & flashcards'),
      fields: [
        { domain: 'notes', key: 'folder', kind: 'text', label: text('笔记文件夹', 'Notes folder') },
        { domain: 'notes', key: 'autoSummarize', kind: 'bool', label: text('会话结束时自动写笔记', 'Write a note when a session ends') },
        { domain: 'flashcards', key: 'dailyLimit', kind: 'int', label: text('每天复习的卡片数', 'Cards to review per day'), min: 1, max: 500 },
      ],
    },
  ],
  hooks: [
    {
      title: text('事件钩子', 'Hooks'),
      fields: [{ domain: 'automation', key: 'hooksEnabled', kind: 'bool', label: text('运行事件钩子', 'Run hooks'), hint: text('钩子在运行的事件上执行你配置的命令。', 'Hooks run the commands you configured on run events.') }],
    },
  ],
  extensions: [
    { title: text('技能', 'Skills'), fields: paths('skills', text('额外的技能文件夹', 'Extra skill folders')) },
    { title: text('扩展', 'Extensions'), fields: paths('extensions', text('额外的扩展文件夹', 'Extra extension folders')) },
    { title: text('提示模板', 'Prompt templates'), fields: paths('prompts', text('额外的模板文件夹', 'Extra template folders')) },
    {
      title: text('市场', 'Marketplace'),
      fields: [
        { domain: 'marketplace', key: 'skillSources', kind: 'list', label: text('技能来源', 'Skill sources') },
        { domain: 'marketplace', key: 'mcpRegistrySources', kind: 'list', label: text('MCP 目录来源', 'MCP registry sources') },
      ],
    },
  ],
  web: [
    {
      title: text('网页搜索', 'Web search'),
      fields: [
        {
          domain: 'web',
          key: 'searchRoutePolicy',
          kind: 'choice',
          label: text('搜索路线', 'Search route'),
          hint: text('一次网页搜索先尝试内置搜索，再试你的来源，最后试公共搜索引擎，第一次成功即停止。', 'One web search tries built-in search, then your sources, then a public search engine, stopping at the first success.'),
          options: [
            { value: 'native-first', label: text('内置搜索优先（默认）', 'Native search first (default)') },
            { value: 'external-first', label: text('外部搜索优先', 'External search first') },
            { value: 'native-only', label: text('仅内置搜索', 'Native search only') },
            { value: 'external-only', label: text('仅外部搜索', 'External search only') },
          ],
        },
        { domain: 'web', key: 'searchProvider', kind: 'text', label: text('搜索提供商', 'Search provider') },
        { domain: 'web', key: 'searchApiKeyEnv', kind: 'text', label: text('API 密钥环境变量', 'API key environment variable') },
        { domain: 'web', key: 'searchMaxResults', kind: 'int', label: text('最多结果', 'Max results'), min: 1, max: 50 },
        { domain: 'web', key: 'searchTimeoutMs', kind: 'int', label: text('搜索超时（毫秒）', 'Search timeout (ms)'), min: 1000, max: 600_000 },
        { domain: 'web', key: 'searchNativeTimeoutMs', kind: 'int', label: text('内置搜索超时（毫秒）', 'Native search timeout (ms)'), min: 1000, max: 600_000 },
      ],
    },
    {
      title: text('网页抓取', 'Web fetch'),
      fields: [
        { domain: 'web', key: 'fetchProvider', kind: 'text', label: text('抓取提供商', 'Fetch provider') },
        { domain: 'web', key: 'fetchApiKeyEnv', kind: 'text', label: text('API 密钥环境变量', 'API key environment variable') },
        { domain: 'web', key: 'fetchMaxBytes', kind: 'int', label: text('最大字节数', 'Max bytes'), min: 1024, max: 10_485_760 },
        { domain: 'web', key: 'fetchTimeoutMs', kind: 'int', label: text('抓取超时（毫秒）', 'Fetch timeout (ms)'), min: 1000, max: 600_000 },
        { domain: 'web', key: 'fetchReturnMaxChars', kind: 'int', label: text('返回给模型的最多字符', 'Max characters returned to the model'), min: 1000, max: 1_000_000 },
        { domain: 'web', key: 'fetchStoreMaxChars', kind: 'int', label: text('保存的最多字符', 'Max characters stored'), min: 1000, max: 10_000_000 },
        { domain: 'web', key: 'fetchCacheTtlMs', kind: 'int', label: text('缓存保留（毫秒）', 'Cache time to live (ms)'), min: 0, max: 86_400_000 },
        { domain: 'web', key: 'fetchFallback', kind: 'text', label: text('抓取失败时的备用提供商', 'Fallback fetch provider'), hint: text('none 表示不用备用', '"none" for no fallback') },
        { domain: 'web', key: 'fetchBlockedUrlPrefixes', kind: 'list', label: text('禁止抓取的地址前缀', 'Blocked URL prefixes'), hint: text('每行一个', 'One per line') },
      ],
    },
  ],
  'code-search': [
    {
      title: text('代码搜索', 'Code Search'),
      fields: [
        { domain: 'codeSearch', key: 'enabled', kind: 'bool', label: text('启用代码搜索', 'Enable code search') },
        {
          domain: 'codeSearch',
          key: 'backend',
          kind: 'choice',
          label: text('后端', 'Backend'),
          options: [
            { value: 'model', label: text('模型', 'Model') },
            { value: 'ripgrep', label: text('ripgrep', 'ripgrep') },
          ],
        },
        { domain: 'codeSearch', key: 'maxTurns', kind: 'int', label: text('最多轮次', 'Max turns'), min: 1, max: 20 },
        { domain: 'codeSearch', key: 'maxCommands', kind: 'int', label: text('最多命令', 'Max commands'), min: 1, max: 50 },
        { domain: 'codeSearch', key: 'maxResults', kind: 'int', label: text('最多结果', 'Max results'), min: 1, max: 100 },
        { domain: 'codeSearch', key: 'treeDepth', kind: 'int', label: text('目录树深度', 'Tree depth'), min: 1, max: 10 },
        { domain: 'codeSearch', key: 'resultMaxLines', kind: 'int', label: text('每个结果的最多行数', 'Max lines per result'), min: 1, max: 1000 },
        { domain: 'codeSearch', key: 'lineMaxChars', kind: 'int', label: text('每行最多字符', 'Max characters per line'), min: 20, max: 5000 },
        { domain: 'codeSearch', key: 'timeoutMs', kind: 'int', label: text('超时（毫秒）', 'Timeout (ms)'), min: 1000, max: 600_000 },
        { domain: 'codeSearch', key: 'includeSnippets', kind: 'bool', label: text('包含代码片段', 'Include snippets') },
        { domain: 'codeSearch', key: 'excludePaths', kind: 'list', label: text('排除的路径', 'Excluded paths'), hint: text('每行一个', 'One per line') },
      ],
    },
  ],
  session: [
    {
      title: text('会话运行时', 'Session runtime'),
      fields: [
        { domain: 'session', key: 'idleTtlSeconds', kind: 'int', label: text('空闲保留（秒）', 'Idle time to live (s)'), min: 0, max: 86_400 },
        { domain: 'session', key: 'maxIdleRuntimes', kind: 'int', label: text('最多空闲运行时', 'Max idle runtimes'), min: 0, max: 32 },
      ],
    },
    {
      title: text('执行', 'Execution'),
      fields: [
        { domain: 'execution', key: 'maxConcurrentRuns', kind: 'int', label: text('最多同时运行', 'Max concurrent runs'), min: 1, max: 8 },
        { domain: 'execution', key: 'minAvailableMemoryMiB', kind: 'int', label: text('最少可用内存（MiB）', 'Min available memory (MiB)'), min: 0, max: 16_384 },
      ],
    },
    {
      title: text('进程', 'Processes'),
      fields: [
        { domain: 'process', key: 'enabled', kind: 'bool', label: text('允许后台进程', 'Allow background processes') },
        { domain: 'process', key: 'maxProcesses', kind: 'int', label: text('最多进程', 'Max processes'), min: 1, max: 64 },
        { domain: 'process', key: 'killOnSessionEnd', kind: 'bool', label: text('会话结束时结束进程', 'End processes when the session ends') },
        { domain: 'process', key: 'killOnHostDispose', kind: 'bool', label: text('Host 退出时结束进程', 'End processes when the Host exits') },
      ],
    },
    {
      title: text('上下文压缩与演练', 'Compaction & walkthrough'),
      fields: [
        { domain: 'compaction', key: 'autoEnabledDefault', kind: 'bool', label: text('默认自动压缩', 'Compact automatically by default') },
        { domain: 'compaction', key: 'writeTranscriptNote', kind: 'bool', label: text('在对话中记录压缩', 'Note compaction in the transcript') },
        { domain: 'walkthrough', key: 'enabled', kind: 'bool', label: text('启用演练', 'Enable walkthroughs') },
        { domain: 'walkthrough', key: 'autoGenerate', kind: 'bool', label: text('自动生成演练', 'Generate walkthroughs automatically') },
        {
          domain: 'walkthrough',
          key: 'mode',
          kind: 'choice',
          label: text('演练方式', 'Walkthrough style'),
          options: [
            { value: 'default', label: text('默认', 'Default') },
            { value: 'custom', label: text('自定义模型与提示', 'Custom model and prompt') },
          ],
        },
        { domain: 'walkthrough', key: 'custom.model', kind: 'text', label: text('自定义演练的模型', 'Model for custom walkthroughs'), hint: text('留空则使用会话的模型', 'Leave empty to use the session’s model') },
        { domain: 'walkthrough', key: 'custom.prompt', kind: 'longText', label: text('自定义演练的提示', 'Prompt for custom walkthroughs') },
        { domain: 'walkthrough', key: 'concisePrompt', kind: 'longText', label: text('简洁对话的指令', 'Concise chat instruction'), hint: text('开启简洁对话时附在每条提示后。', 'Added to every prompt while concise chat is on.') },
      ],
    },
  ],
};
