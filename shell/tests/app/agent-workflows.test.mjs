// A person finds the Agent & Workflows page through the Hooks page, switches automation on, adds a
// permission rule for every project and turns a prompt template off; reopening the settings shows
// all three as saved; a scheduled task is added, run and deleted. On the knowledge page they add a
// folder as a knowledge base and remove it.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';

import { startApp } from './appFixture.mjs';
import { Key } from './webdriver.mjs';

let app;

after(async () => {
  await app?.close();
});

async function openAgentWorkflows() {
  await app.keys(Key.Control, ',');
  await app.clickText('事件钩子', { within: '.tavro-settings-nav' });
  await app.clickText('打开智能体策略');
  await app.waitForTruthy(`document.querySelector('[data-testid="settings-page"]')?.dataset.page === 'agent'`, 10000);
  await app.waitForText('Write tests', { within: '[data-testid="prompt-templates"]' });
}

const rulesCard = '[data-testid="permission-rules"]';

test('automation, a permission rule and a prompt template saved on the Agent & Workflows page', async () => {
  ({ app } = await startApp({ name: 'agent-workflows' }));
  await openAgentWorkflows();
  assert.equal(await app.execute(`return document.querySelector('[data-testid="settings-page"] h2')?.innerText`), '智能体策略');

  // Automation, off by default, switched on and saved through the panel.
  assert.equal(await app.execute(`return document.querySelector('[data-testid="field-automation.enabled"]').checked`), false);
  await app.clickText('启用自动化');
  await app.click(await app.find('[data-testid="settings-form-agent-0"] [data-testid="settings-save"]'));
  await app.waitForText('已保存在本地', { within: '[data-testid="settings-form-agent-0"]' });

  // A rule without a tool is refused and nothing is sent; with one it is saved.
  await app.waitForText('还没有规则，运行时按默认运行模式处理。', { within: rulesCard });
  await app.clickText('添加规则', { within: rulesCard });
  await app.clickText('保存', { within: rulesCard });
  await app.waitForText('第 1 条规则缺少工具名。', { within: rulesCard });
  await app.clickText('工具', { within: rulesCard });
  await app.typeIntoFocused('bash');
  // The action before it: from "ask" one down to "deny".
  await app.keys(Key.Shift, Key.Tab);
  await app.keys(Key.ArrowDown);
  await app.clickText('参数模式（可选）', { within: rulesCard });
  await app.typeIntoFocused('rm -rf *');
  await app.clickText('保存', { within: rulesCard });
  await app.waitForText('已保存在本地', { within: rulesCard });
  // Saved again untouched, nothing changes.
  await app.clickText('保存', { within: rulesCard });
  await app.waitForText('没有需要保存的更改', { within: rulesCard });

  // A template switched off at once.
  await app.clickText('Write tests', { within: '[data-testid="prompt-templates"]' });
  await app.waitForText('已停用「Write tests」');

  // Everything is still so after closing and reopening the settings.
  await app.clickText('返回工作区');
  await app.waitForTruthy(`!document.querySelector('[data-testid="settings-overlay"]')`, 10000);
  await openAgentWorkflows();
  await app.waitForTruthy(`document.querySelector('[data-testid="permission-rule"]') !== null`, 10000);
  const shown = await app.execute(`
    const row = document.querySelector('[data-testid="permission-rule"]');
    const [tool, pattern] = row.querySelectorAll('input');
    const template = [...document.querySelectorAll('[data-testid="prompt-templates"] li')].find((li) => li.innerText.includes('Write tests'));
    return {
      automation: document.querySelector('[data-testid="field-automation.enabled"]').checked,
      rules: document.querySelectorAll('[data-testid="permission-rule"]').length,
      action: row.querySelector('select').selectedOptions[0].innerText,
      tool: tool.value,
      pattern: pattern.value,
      template: template.querySelector('input').checked,
    };`);
  assert.deepEqual(shown, { automation: true, rules: 1, action: '拒绝', tool: 'bash', pattern: 'rm -rf *', template: false });
  await app.keys(Key.Escape);
  await app.waitForTruthy(`!document.querySelector('[data-testid="settings-overlay"]')`, 10000);
});

test('a scheduled task is refused with a bad schedule, added, run and deleted', async () => {
  const card = '[data-testid="scheduled-tasks"]';
  await openAgentWorkflows();
  await app.waitForText('还没有定时任务。', { within: card });
  await app.clickText('0 9 * * 1-5', { within: card });
  await app.typeIntoFocused('every morning');
  await app.clickText('提示', { within: card });
  await app.typeIntoFocused('summarise yesterday');
  await app.clickText('添加任务', { within: card });
  await app.waitForText('计划需要五段：分 时 日 月 周，例如 0 9 * * 1-5。', { within: card });
  await app.clickText('计划（cron 五段式）', { within: card });
  await app.keys(Key.Control, 'a');
  await app.typeIntoFocused('0  9 * * 1-5');
  await app.clickText('添加任务', { within: card });
  await app.waitForText('已添加任务「0 9 * * 1-5」', { within: card });
  await app.waitForText('summarise yesterday', { within: card });
  await app.clickText('立即运行', { within: card });
  await app.waitForText('已开始运行「0 9 * * 1-5」', { within: card });
  await app.waitForText('上次运行', { within: card, exact: false });
  await app.clickText('删除任务「0 9 * * 1-5」', { within: card });
  await app.waitForText('已删除任务「0 9 * * 1-5」', { within: card });
  await app.waitForText('还没有定时任务。', { within: card });
  await app.keys(Key.Escape);
  await app.waitForTruthy(`!document.querySelector('[data-testid="settings-overlay"]')`, 10000);
});

test('a folder added as a knowledge base is listed, and gone once removed', async () => {
  const card = '[data-testid="knowledge-bases"]';
  await app.keys(Key.Control, ',');
  await app.clickText('知识库', { within: '.tavro-settings-nav' });
  await app.waitForText('还没有知识库，在下方添加一个文件夹。', { within: card });
  await app.clickText('添加知识库', { within: card });
  await app.waitForText('请输入要索引的文件夹。', { within: card });
  await app.clickText('~/notes 或绝对路径', { within: card });
  await app.typeIntoFocused('notes');
  await app.clickText('添加知识库', { within: card });
  await app.waitForText('操作失败：Project path must be absolute: notes', { within: card, exact: false });
  await app.click(await app.find('[data-testid="knowledge-folder"]'));
  await app.keys(Key.Control, 'a');
  await app.typeIntoFocused('~/notes');
  await app.clickText('名称（可选）', { within: card });
  await app.typeIntoFocused('My notes');
  await app.clickText('添加知识库', { within: card });
  await app.waitForText('已添加「My notes」', { within: card });
  await app.waitForText('~/notes · 3 个文档', { within: card });
  await app.clickText('移除知识库「My notes」', { within: card });
  await app.waitForText('已移除「My notes」', { within: card });
  await app.waitForText('还没有知识库，在下方添加一个文件夹。', { within: card });
});
