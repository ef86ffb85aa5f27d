// The empty stage's texts, on the first screen: apart from the run status texts, which come with
// the transcript.
import { text } from '../text';

export const emptyStageTexts = {
  'empty.heading': text('研墨起笔', 'Begin with Ink'),
  'empty.recent': text('最近', 'Recent'),
  'empty.all': text('全部 {n} →', 'All {n} →'),
  'engine.group': text('选择会话引擎', 'Select Session Engine'),
  'engine.builtinName': text('tavro 会话', 'tavro session'),
  'engine.name': text('{label} 会话', '{label} session'),
  'engine.builtIn': text('内置', 'Built-in'),
  'engine.ready': text('已就绪', 'Ready'),
  'engine.signIn': text('未登录', 'Sign-in Required'),
  'engine.notReady': text('未就绪', 'Not Ready'),
  'engine.cliMissing': text('未安装 CLI', 'CLI Missing'),
  'engine.configure': text('配置环境 →', 'Configure →'),
};

export type EmptyStageTextKey = keyof typeof emptyStageTexts;
