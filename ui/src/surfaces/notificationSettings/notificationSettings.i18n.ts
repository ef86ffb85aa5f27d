import { text } from '../text';

export const notificationSettingsTexts = {
  'system.title': text('系统通知', 'System notifications'),
  'system.unsupported': text('当前运行环境不支持系统通知', 'System notifications are not supported in this runtime'),
  'system.on': text('已开启', 'On'),
  'system.off': text('已关闭', 'Off'),
  'system.enable': text('开启', 'Enable'),
  'system.openSettings': text('打开系统设置', 'Open System Settings'),
  'system.checking': text('正在检查…', 'Checking…'),
  'prefs.title': text('提醒', 'Alerts'),
  'pref.enabled': text('启用提醒', 'Enable alerts'),
  'pref.onNeedsInput': text('任务等待批准或回答时', 'When a task waits for approval or an answer'),
  'pref.onComplete': text('任务完成时', 'When a task finishes'),
  'pref.onFailure': text('任务失败时', 'When a task fails'),
  'pref.foregroundToast': text('窗口在前台时也弹出通知', 'Show notifications while the window is in front'),
  'pref.badge': text('在应用图标上显示数量', 'Show a count on the app icon'),
  'pref.sound': text('播放提示音', 'Play a sound'),
  'pref.bounceOnNeedsInput': text('等待批准时请求窗口注意', 'Ask for the window’s attention when approval is needed'),
  'confirm.title': text('关闭批准提醒？', 'Turn off approval alerts?'),
  'confirm.body': text(
    '任务等待批准或回答时，你将不再收到系统通知或应用图标提醒。',
    'You will no longer get system notifications or app-icon attention when a task is waiting for approval or an answer.',
  ),
  'confirm.ok': text('关闭', 'Turn off'),
  'confirm.cancel': text('取消', 'Cancel'),
} as const;
