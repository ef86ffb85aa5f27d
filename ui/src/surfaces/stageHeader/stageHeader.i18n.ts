import { text } from '../text';

export const stageHeaderTexts = {
  'header.label': text('会话标题栏', 'Stage header'),
  'header.newSession': text('新会话', 'New session'),
  'header.untitled': text('未命名会话', 'Untitled session'),
  'header.general': text('通用', 'General'),
  'header.openWorkspace': text('打开工作区', 'Open Workspace'),
  'header.newSessionAction': text('新建会话', 'New session'),
  'status.running': text('运行中', 'Running'),
  'status.waiting': text('需要授权', 'Needs permission'),
  'status.stopping': text('正在停止', 'Stopping'),
  'status.stopped': text('已停止', 'Stopped'),
  'status.failed': text('运行失败', 'Run failed'),
  'status.complete': text('已完成', 'Complete'),
  'context.label': text('会话上下文', 'Session context'),
  'context.generalWorkspace': text('通用工作区', 'General workspace'),
  'context.trusted': text('已信任', 'Trusted'),
  'context.untrusted': text('未信任', 'Not trusted'),
  'context.trust': text('信任此项目…', 'Trust this project…'),
  'context.engineBuiltIn': text('引擎：tavro 会话', 'Engine: tavro session'),
  'context.engineNamed': text('引擎：{label} 会话', 'Engine: {label} session'),
};

export type StageHeaderTextKey = keyof typeof stageHeaderTexts;
