// The texts only the toolbar's menus and popovers show. Those load after the first paint (or on
// the first click), so their texts stay out of the composer's own table and come with them.
import { text } from '../../text';

export const popupTexts = {
  'mode.agent.description': text('默认编码代理——探索、编辑并运行工具。', 'Default coding agent — explore, edit, and run tools.'),
  'mode.goal.description': text('自主执行目标的循环', 'Autonomous goal execution loop'),
  'mode.goal.unavailable': text('请在设置 → 扩展中启用目标扩展', 'Enable the Goal extension in Settings → Extensions'),
  'model.search': text('搜索模型…', 'Search models…'),
  'model.noMatch': text('没有匹配的模型', 'No models match'),
  'model.loadFailed': text('模型列表没有加载：{error}', 'Models failed to load: {error}'),
  'model.effort': text('思考强度', 'Effort'),
  'model.effortDefault': text('默认', 'Default'),
  'model.noEffort': text('此模型不支持调节思考强度', 'This model has no effort setting'),
  'run.ask.description': text('每次使用工具前先询问（沙箱：工作区）', 'Ask before every tool call (sandbox: workspace)'),
  'run.auto.description': text('常规操作自动执行，风险操作先询问（沙箱：工作区）', 'Routine actions run, risky ones ask (sandbox: workspace)'),
  'run.yolo.description': text('全部自动执行，不使用沙箱', 'Everything runs without asking, no sandbox'),
  'run.setDefault': text('设为默认', 'Set as default'),
  'run.isDefault': text('默认', 'Default'),
  'run.defaultSaved': text('已把 {mode} 设为默认运行模式', '{mode} is now the default run mode'),
  'run.defaultFailed': text('默认运行模式没有保存：{error}', 'The default run mode was not saved: {error}'),
  'plus.skills': text('技能', 'Skills'),
  'plus.mcp': text('MCP 服务器', 'MCP servers'),
  'plus.knowledge': text('知识库', 'Knowledge bases'),
  'plus.extensions': text('扩展', 'Extensions'),
  'plus.empty': text('无', 'None'),
  'plus.skillDisabled': text('请在设置 → 技能中启用此技能', 'Enable this skill in Settings → Skills'),
  'plus.toggleFailed': text('没有保存：{error}', 'Not saved: {error}'),
  'plus.manageSkills': text('管理技能…', 'Manage skills…'),
  'plus.manageConnectors': text('管理连接器…', 'Manage connectors…'),
  'plus.manageExtensions': text('管理扩展…', 'Manage extensions…'),
  'plus.marketplace': text('浏览市场…', 'Browse Marketplace…'),
  'plus.manageRules': text('管理规则…', 'Manage rules…'),
} as const;
