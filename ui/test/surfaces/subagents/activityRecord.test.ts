// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { ACTIVITY_STATE_KEY, readActivityRecord } from '../../../src/surfaces/subagents/activityRecord';
import { subagentTexts } from '../../../src/surfaces/subagents/subagents.i18n';

describe('older subagent activity records', () => {
  it.each([
    ['started', '已开始', 'Started'],
    ['running', '运行中', 'Running'],
    ['done', '已完成', 'Completed'],
    ['error', '失败', 'Failed'],
    ['canceled', '已取消', 'Cancelled'],
    ['Merged', '已合并', 'Merged'],
  ])('state %s reads %s / %s', (state, zh, en) => {
    const record = readActivityRecord({ displayName: 'Scout', state });
    expect(subagentTexts[ACTIVITY_STATE_KEY[record!.state!]]).toEqual({ 'zh-CN': zh, en });
  });

  it('takes the fields under the names older hosts used, and drops what says nothing', () => {
    expect(readActivityRecord({ name: 'Tester', state: 'paused', task: ' Write the tests ', worktree: '/w/t' })).toEqual({ name: 'Tester', state: null, summary: 'Write the tests', worktreePath: '/w/t' });
    expect(readActivityRecord({ state: 'whatever', name: '  ' })).toBeNull();
    expect(readActivityRecord('running')).toBeNull();
  });
});
